// Every native function the page calls, by the name the program registers it under.
import { getNativeFunction } from "./juce";

export const native = {
  panelNote: getNativeFunction("panelNote"),
  getState: getNativeFunction("getState"),
  viewState: getNativeFunction("viewState"),
  setParam: getNativeFunction("setParam"),
  gesture: getNativeFunction("gesture"),
  seqLane: getNativeFunction("seqLane"),
  seqMutes: getNativeFunction("seqMutes"),
  seqSolos: getNativeFunction("seqSolos"),
  seqBpm: getNativeFunction("seqBpm"),
  seqSwing: getNativeFunction("seqSwing"),
  seqAccent: getNativeFunction("seqAccent"),
  seqEnabled: getNativeFunction("seqEnabled"),
  fillPress: getNativeFunction("fillPress"),
  fillEvery: getNativeFunction("fillEvery"),
  transport: getNativeFunction("transport"),
  appAction: getNativeFunction("appAction"),
  exchange: getNativeFunction("exchange"),
  kits: getNativeFunction("kits"),
  outputs: getNativeFunction("outputs"),
  midiOut: getNativeFunction("midiOut"),
  dragMidi: getNativeFunction("dragMidi"),
  update: getNativeFunction("update"),
  audition: getNativeFunction("audition"),
  waveform: getNativeFunction("waveform"),
};
