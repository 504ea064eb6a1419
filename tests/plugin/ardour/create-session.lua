-- Builds the test session: a MIDI track with the LV2 plug-in and one with the VST3, the VST3's
-- "Mute Bass Drum" automated on halfway through its bars, saved; the regions are added afterwards by
-- add-regions.lua, since Ardour's Lua interface cannot create a MIDI source.
local folder, name = os.getenv("SESSION_FOLDER"), os.getenv("SESSION_NAME")
local lv2_uri = os.getenv("VEXIL_LV2_URI")
local mute_from_sample = tonumber(os.getenv("MUTE_FROM_SAMPLE"))

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(AudioEngine:start(false) == 0, "the audio engine did not start")
assert(create_session(folder, name, tonumber(os.getenv("SESSION_RATE"))), "the session could not be created")

local function add_track(track_name, plugin_id, kind)
    local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
        ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, ARDOUR.PluginInfo(), nil, nil, 1, track_name,
        ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
    for track in tracks:iter() do
        local processor = ARDOUR.LuaAPI.new_plugin(Session, plugin_id, kind, "")
        assert(not processor:isnil(), "Ardour cannot load " .. track_name)
        assert(track:add_processor_by_index(processor, 0, nil, true) == 0, "plug-in not added to " .. track_name)
        return processor
    end
end

add_track("Vexil LV2", lv2_uri, ARDOUR.PluginType.LV2)
local vst3 = add_track("Vexil VST3", "Vexil", ARDOUR.PluginType.VST3)

local plugin = vst3:to_insert():plugin(0)
local mute_index = -1
for i = 0, plugin:parameter_count() - 1 do
    if plugin:parameter_label(i) == "Mute Bass Drum" then
        mute_index = i
    end
end
assert(mute_index >= 0, "the VST3 shows no \"Mute Bass Drum\" parameter")
print("parameters of the VST3: " .. plugin:parameter_count())

local list, control_list = ARDOUR.LuaAPI.plugin_automation(vst3, mute_index)
assert(not list:isnil(), "the parameter cannot be automated")
control_list:add(Temporal.timepos_t(0), 0, false, true)
control_list:add(Temporal.timepos_t(mute_from_sample - 1), 0, false, true)
control_list:add(Temporal.timepos_t(mute_from_sample), 1, false, true)
local control = vst3:to_insert():to_automatable():automation_control(
    Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, mute_index), false)
control:set_automation_state(ARDOUR.AutoState.Play)

assert(Session:save_state("", false, false, false, false, false) == 0, "the session was not saved")
close_session()
print("session created")
