-- ardour7-lua list_plugins.lua SESSION_DIR
-- Prints every Linux VST Ardour knows (what its plug-in manager found on its
-- LXVST path and read from the scan cache), one "LXVST id|name|path" line
-- each. Ardour's Lua interpreter needs a session for the plug-in list.
local dir = arg[1]
local s = create_session(dir, "list", 48000)
if not s then print("LIST-ERROR: create_session failed"); os.exit(2) end
print("LXVST-PATH " .. ARDOUR.config():get_plugin_path_lxvst())
for p in ARDOUR.LuaAPI.list_plugins():iter() do
	if p.type == ARDOUR.PluginType.LXVST then
		print(string.format("LXVST %s|%s|%s", p.unique_id, p.name, p.path))
	end
end
close_session()
