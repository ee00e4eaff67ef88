-- ardour7-lua export_session.lua SESSION_DIR NAME OUT_DIR OUT_NAME PERIOD [resave]
-- Loads the session on the Dummy backend with PERIOD-sample periods, makes
-- sure the plug-in itself loaded, prints what Ardour reports, and exports
-- the session range of the master bus (freewheeling) as OUT_DIR/OUT_NAME.wav,
-- 32-bit float at the session rate, with the preset the driver put into
-- $XDG_CONFIG_HOME/ardour7/export. "resave" saves the session afterwards.
dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "common.lua")
local dir, name, out_dir, out_name, period, resave = arg[1], arg[2], arg[3], arg[4], tonumber(arg[5]), arg[6]

local s, t, proc = open_fx_session(dir, name, period)

export_master(s, out_dir, out_name)
if resave == "resave" then
	s:save_state("", false, false, false, false, false)
	print("RENDER resaved session")
end
io.stdout:flush()
close_session()
