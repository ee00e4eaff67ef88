-- ardour7-lua switch_presets.lua SESSION_DIR NAME OUT_DIR OUT_NAME PERIOD LABEL=LATENCY ...
-- Loads the session like export_session.lua, then loads the plug-in's user
-- presets LABEL one after the other in the running session (Ardour hands
-- each stored chunk to effSetChunk) and waits until Ardour reports LATENCY
-- samples for the plug-in and the track; prints "SWITCH LABEL: ..." for
-- each (saying so when the track had to be woken), then exports as
-- export_session.lua does.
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
	-- Ardour ignores audioMasterIOChanged: its process thread sees the new
	-- initialDelay and asks its latency thread to recompute the track. That
	-- request's wake-up is a try-lock, lost when the thread is still busy
	-- with the previous switch (Ardour 7.3), and the track then keeps the old
	-- latency until something else wakes it. Once the plug-in shows its new
	-- latency, a track that lags is woken as a user would: the plug-in
	-- deactivated and activated again, which queues the recompute anew.
	local function plugin_reported() return proc:signal_latency() == latency end
	local function track_reported() return t:signal_latency() == latency end
	local settled = wait_for(plugin_reported, 60)
	local woken = 0
	while settled and not wait_for(track_reported, 5) and woken < 5 do
		proc:deactivate()
		proc:activate()
		woken = woken + 1
	end
	settled = settled and track_reported()
	print(string.format("SWITCH %s: plugin=%d track=%d%s%s", label, proc:signal_latency(), t:signal_latency(),
		woken > 0 and (woken == 1 and " (the track woken once)" or string.format(" (the track woken %d times)", woken)) or "",
		settled and "" or " (not the expected " .. latency .. ")"))
	io.stdout:flush()
end

export_master(s, out_dir, out_name)
io.stdout:flush()
close_session()
