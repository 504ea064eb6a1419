-- Opens the test session, exports the master bus over the given range as 32-bit float WAV without
-- dither, and saves the session again.
local folder, name = os.getenv("SESSION_FOLDER"), os.getenv("SESSION_NAME")
local export_folder, export_name = os.getenv("EXPORT_FOLDER"), os.getenv("EXPORT_NAME")
local export_end = tonumber(os.getenv("EXPORT_END_SAMPLE"))
local preset = os.getenv("EXPORT_PRESET")

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(AudioEngine:start(false) == 0, "the audio engine did not start")
assert(load_session(folder, name), "the session could not be opened")

local tracks = 0
for route in Session:get_tracks():iter() do
    tracks = tracks + 1
    assert(not route:nth_plugin(0):isnil(), route:name() .. " lost its plug-in")
    local regions = route:to_track():playlist():region_list():size()
    print(route:name() .. ": " .. regions .. " region(s)")
end
assert(tracks == 2, "the session holds " .. tracks .. " tracks")

local export = Session:simple_export()
assert(export:set_preset(preset), "no export preset " .. preset)
export:set_folder(export_folder)
export:set_name(export_name)
export:set_range(0, export_end)
assert(export:check_outputs(), "nothing to export")
assert(export:run_export(), "the export failed")

assert(Session:save_state("", false, false, false, false, false) == 0, "the session was not saved")
close_session()
print("exported")
