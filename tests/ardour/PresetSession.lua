-- Run by ardour-preset-test.sh in Ardour's headless Lua session:
--   ardour7-lua PresetSession.lua SESSION_DIR PRESET_LABEL DETUNE WARMTH MIX OUTPUT
-- A new session on the Dummy backend, one stereo track with a 1 kHz sine (Ardour's own
-- SinGen) into Plumora, the preset loaded from Ardour's preset list, the four values it
-- set read back, a bounce of the track, and the bounce's pitch in each channel.
local session_dir, label = arg[1], arg[2]
local expected = { tonumber (arg[3]), tonumber (arg[4]), tonumber (arg[5]), tonumber (arg[6]) }
-- The controls' plain ranges, which the host sees normalised to 0 ... 1.
local ranges = { { 1, 5 }, { 0, 100 }, { 0, 100 }, { -24, 12 } }
local cents_of_step = { 0.0, 1.8, 4.5, 9.5, 19.0 }
local rate, tone_hz = 48000, 1000
local bounce_seconds, settle_seconds = 6, 1
local load_patience_seconds = 5
local hz_tolerance = 0.5

local function fail (message)
	print ("FAIL: " .. message)
	os.exit (1)
end

ARDOUR.config ():set_hide_dummy_backend (false)
if not AudioEngine:set_backend ("None (Dummy)", "", "") then fail ("no Dummy backend") end
if not create_session (session_dir, "preset", rate) then fail ("could not create a session") end

local track = Session:new_audio_track (2, 2, nil, 1, "Take", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local tone = ARDOUR.LuaAPI.new_plugin (Session, "SinGen", ARDOUR.PluginType.Lua, "")
local proc = ARDOUR.LuaAPI.new_plugin (Session, "Plumora", ARDOUR.PluginType.VST3, "")
if tone:isnil () then fail ("Ardour's SinGen is missing") end
if proc:isnil () then fail ("Ardour does not list Plumora's VST3") end
track:add_processor_by_index (tone, 0, nil, true)
track:add_processor_by_index (proc, 1, nil, true)

local plugin = proc:to_insert ():plugin (0)
local preset = plugin:preset_by_label (label)
if not (preset and preset.valid) then fail ("Ardour lists no preset '" .. label .. "'") end
local started = os.time ()
if not plugin:load_preset (preset) then fail ("load_preset refused '" .. label .. "'") end
local took = os.time () - started
print (string.format ("loaded '%s' in %d s", label, took))
if took > load_patience_seconds then fail ("loading the preset took " .. took .. " s") end

for i = 0, 3 do
	local normalised = ARDOUR.LuaAPI.get_processor_param (proc, i, false)
	local low, high = ranges[i + 1][1], ranges[i + 1][2]
	local plain = low + normalised * (high - low)
	print (string.format ("control %d: %.3f", i, plain))
	if math.abs (plain - expected[i + 1]) > 1e-3 * (high - low) then
		fail (string.format ("control %d is %.3f, not the preset's %.3f", i, plain, expected[i + 1]))
	end
end

local region = track:bounce_range (0, bounce_seconds * rate, ARDOUR.InterThreadInfo (), track:main_outs (), false, "bounce")
if region:isnil () then fail ("the bounce made no region") end
local readable = region:to_audioregion ():to_readable ()
if readable:n_channels () ~= 2 then fail ("the bounce has " .. readable:n_channels () .. " channels") end

-- Each channel's frequency from its upward zero crossings past the settling time.
local cents = cents_of_step[math.floor (expected[1] + 0.5)]
local want = { tone_hz * 2 ^ (-cents / 1200), tone_hz * 2 ^ (cents / 1200) }
local block = 8192
local memory = ARDOUR.DSP.DspShm (block)
for channel = 0, 1 do
	local pos, first, last, crossings, previous = 0, -1, -1, 0, 0
	repeat
		local n = readable:read (memory:to_float (0), pos, block, channel)
		local samples = memory:to_float (0):array ()
		for i = 1, n do
			local at, v = pos + i - 1, samples[i]
			if at > settle_seconds * rate and previous < 0 and v >= 0 then
				last = at - 1 + previous / (previous - v)
				if crossings == 0 then first = last end
				crossings = crossings + 1
			end
			previous = v
		end
		pos = pos + n
	until n < block
	if crossings < 2 then fail ("channel " .. channel .. " of the bounce is silent") end
	local hz = (crossings - 1) * rate / (last - first)
	print (string.format ("channel %d: %.3f Hz (the preset's detune gives %.3f Hz)", channel, hz, want[channel + 1]))
	if math.abs (hz - want[channel + 1]) > hz_tolerance then fail ("channel " .. channel .. " is not detuned as the preset says") end
end

close_session ()
print ("PASS")
