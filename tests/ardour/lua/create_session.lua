-- ardour7-lua create_session.lua SESSION_DIR NAME PLUGIN_SO RATE [INDEX=VALUE ...]
-- A new session on the Dummy backend with one stereo track "FX", its input
-- disconnected and its monitoring on disk, carrying the Linux VST PLUGIN_SO
-- (from Ardour's scan cache) pre-fader with the given parameters (VST
-- normalised, 0 to 1); prints what Ardour reports and saves. PLUGIN_SO
-- "lv2:URI" takes the LV2 plug-in URI from Ardour's LV2 discovery instead.
dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "common.lua")
local dir, name, so, rate = arg[1], arg[2], arg[3], tonumber(arg[4])
if not (dir and name and so and rate) then
	print("usage: create_session.lua SESSION_DIR NAME PLUGIN_SO RATE [INDEX=VALUE ...]"); os.exit(2)
end

local s = create_session(dir, name, rate)
if not s then print("ERROR: create_session failed"); os.exit(2) end

local info = nil
local lv2_uri = so:match("^lv2:(.+)$")
for p in ARDOUR.LuaAPI.list_plugins():iter() do
	if lv2_uri then
		if p.type == ARDOUR.PluginType.LV2 and p.unique_id == lv2_uri then info = p end
	elseif p.type == ARDOUR.PluginType.LXVST and p.path == so then
		info = p
	end
end
if not info and lv2_uri then fail("LV2 plug-in <" .. lv2_uri .. "> is not in Ardour's plug-in list (LV2_PATH?)") end
if not info then
	fail("Linux VST '" .. so .. "' is not in Ardour's plug-in list (not in the scan cache, or outside its LXVST path '" ..
		ARDOUR.config():get_plugin_path_lxvst() .. "')")
end

local tracks = s:new_audio_track(2, 2, nil, 1, "FX", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, false, false)
local t = tracks:front()
t:input():disconnect_all(nil)
t:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorDisk, PBD.GroupControlDisposition.NoGroup)

local proc = ARDOUR.LuaAPI.new_plugin(s, info.unique_id, info.type, "")
if proc:isnil() then fail("could not instantiate plug-in " .. info.unique_id) end
if t:add_processor_by_index(proc, 0, nil, true) ~= 0 then fail("add_processor_by_index failed (I/O configuration?)") end

-- Ardour connects the new track to the master bus from a thread of its own
-- and applies the monitoring choice in the engine thread: a session saved
-- before both happened exports silence
local master_in = s:master_out():input()
local function track_ready()
	for i = 0, 1 do
		if not t:output():nth(i):connected_to(master_in:nth(i):name()) then return false end
	end
	return t:monitoring_control():get_value() == ARDOUR.MonitorChoice.MonitorDisk
end
if not wait_for(track_ready, 60) then fail("track FX is not connected to the master bus or not monitoring disk") end

local wanted = {}
for i = 5, #arg do
	local index, value = string.match(arg[i], "^(%d+)=([-%d.eE+]+)$")
	if not index then fail("bad parameter '" .. arg[i] .. "', want INDEX=VALUE") end
	index, value = tonumber(index), tonumber(value)
	if not ARDOUR.LuaAPI.set_processor_param(proc, index, value) then
		fail("set_processor_param " .. arg[i] .. " refused (index or range)")
	end
	wanted[index] = value
end
local function all_set()
	for index, value in pairs(wanted) do
		if math.abs(ARDOUR.LuaAPI.get_processor_param(proc, index, false) - value) > 1e-6 then return false end
	end
	return true
end
if not wait_for(all_set, 60) then print("CREATE note: not every parameter reads back as set") end

describe("CREATE", proc, t)
s:save_state("", false, false, false, false, false)
print("CREATE saved: " .. dir)
close_session()
