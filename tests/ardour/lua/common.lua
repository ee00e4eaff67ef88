-- Helpers of the ardour7-lua scripts the Ardour tests run.

function fail(message)
	print("ERROR: " .. message)
	io.stdout:flush()
	close_session()
	os.exit(2)
end

-- Polls PREDICATE until it holds or SECONDS pass; the engine thread applies
-- some changes a few cycles after the call that asked for them.
function wait_for(predicate, seconds)
	local deadline = ARDOUR.LuaAPI.monotonic_time() + seconds * 1e6
	while not predicate() do
		if ARDOUR.LuaAPI.monotonic_time() > deadline then return false end
		ARDOUR.LuaAPI.usleep(10000)
	end
	return true
end

-- The one plug-in insert on track T, or nil and the reason.
function find_insert(t)
	local i = 0
	while true do
		local p = t:nth_processor(i)
		if p:isnil() then break end
		if not p:to_unknownprocessor():isnil() then
			-- Ardour keeps a stub when it cannot load the plug-in named in the
			-- session, and then passes the audio through dry
			return nil, "track has an UnknownProcessor stub '" .. p:display_name() ..
				"' (not found at load: scan cache missing or stale, wrong LXVST path, or VSTPluginMain failed)"
		end
		if not p:to_plugininsert():isnil() then return p end
		i = i + 1
	end
	return nil, "no plug-in on the track"
end

function processor_order(t)
	local names, i = {}, 0
	while true do
		local p = t:nth_processor(i)
		if p:isnil() then break end
		names[#names + 1] = p:display_name()
		i = i + 1
	end
	return table.concat(names, " -> ")
end

-- What Ardour knows of the plug-in, one "TAG key: value" line each.
function describe(tag, proc, t)
	local plug = proc:to_plugininsert():plugin(0)
	print(string.format("%s name: %s", tag, plug:name()))
	print(string.format("%s unique_id: %s", tag, plug:unique_id()))
	print(string.format("%s maker: %s", tag, plug:maker()))
	print(string.format("%s io: in=%d out=%d", tag, proc:input_streams():n_audio(), proc:output_streams():n_audio()))
	print(string.format("%s latency_samples: %d", tag, proc:signal_latency()))
	print(string.format("%s track_latency_samples: %d", tag, t:signal_latency()))
	print(string.format("%s processors: %s", tag, processor_order(t)))
	local n = plug:parameter_count()
	print(string.format("%s parameter_count: %d", tag, n))
	for i = 0, n - 1 do
		local label = plug:parameter_label(plug:nth_parameter(i, false))
		local value = ARDOUR.LuaAPI.get_processor_param(proc, i, false)
		print(string.format("%s param[%d]: name='%s' value=%.6g", tag, i, label, value))
	end
	io.stdout:flush()
end

-- Exports the session range of the master bus as OUT_DIR/OUT_NAME.wav with
-- the preset the driver put into $XDG_CONFIG_HOME/ardour7/export.
function export_master(s, out_dir, out_name)
	local preset = "0c7d9a52-8e1b-4b7a-b0f3-5d2e6a4c1f10"
	local e = s:simple_export()
	if not e:set_preset(preset) then fail("export preset " .. preset .. " not found") end
	e:set_folder(out_dir)
	e:set_name(out_name)
	if not e:run_export() then fail("export failed") end
	print("RENDER wrote: " .. out_dir .. "/" .. out_name .. ".wav")
end

-- Starts the Dummy backend with PERIOD-sample periods, loads the session,
-- prints what the engine runs at and checks that the plug-in itself loaded
-- on track FX; returns the session, the track and the plug-in's processor.
function open_fx_session(dir, name, period)
	local backend = AudioEngine:set_backend("None (Dummy)", "", "")
	if backend:isnil() then print("ERROR: no Dummy backend"); os.exit(2) end
	if backend:set_buffer_size(period) ~= 0 then print("ERROR: period of " .. period .. " samples refused"); os.exit(2) end
	local s = load_session(dir, name)
	if not s then print("ERROR: load_session failed"); os.exit(2) end
	print(string.format("RENDER engine: backend=%s rate=%d buffer=%d", AudioEngine:current_backend_name(),
		s:nominal_sample_rate(), s:get_block_size()))
	local t = s:route_by_name("FX")
	if t:isnil() then fail("no track FX") end
	local proc, why = find_insert(t)
	if not proc then fail(why) end
	describe("LOAD", proc, t)
	return s, t, proc
end
