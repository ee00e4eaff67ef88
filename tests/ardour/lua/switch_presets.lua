-- ardour7-lua switch_presets.lua SESSION_DIR NAME OUT_DIR OUT_NAME PERIOD LABEL=LATENCY ...
-- Loads the session like export_session.lua, then loads the plug-in's user
-- presets LABEL one after the other in the running session (Ardour hands
-- each stored chunk to effSetChunk) and waits until Ardour reports LATENCY
-- samples for the plug-in and the track; prints "SWITCH LABEL: ..." for
-- each, then exports as export_session.lua does.
dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "common.lua")
local dir, name, out_dir, out_name, period = arg[1], arg[2], arg[3], arg[4], tonumber(arg[5])

local s, t, proc = open_fx_session(dir, name, period)

local plug = proc:to_plugininsert():plugin(0)
for i = 6, #arg do
	local label, latency = string.match(arg[i], "^(.+)=(%d+)$")
	if not label then fail("bad preset '" .. arg[i] .. "', want LABEL=LATENCY") end
	latency = tonumber(latency)
	local preset = plug:preset_by_label(label)
	if preset == nil or not plug:load_preset(preset) then fail("user preset '" .. label .. "' not loaded") end
	-- Ardour takes a changed latency up through its own signals: poll
	local function reported() return proc:signal_latency() == latency and t:signal_latency() == latency end
	local settled = wait_for(reported, 60)
	print(string.format("SWITCH %s: plugin=%d track=%d%s", label, proc:signal_latency(), t:signal_latency(),
		settled and "" or " (not the expected " .. latency .. ")"))
	io.stdout:flush()
end

export_master(s, out_dir, out_name)
io.stdout:flush()
close_session()
