export interface Param {
  id: string;
  name: string;
  value: number;
  def: number;
  options?: string[];
}

export interface Seq {
  lo: number[];
  hi: number[];
  length: number[];
  rate: number[];
  mutes: number;
  solos: number;
  bpm: number;
  swing: number;
  alo: number[];
  ahi: number[];
  accent: number;
  vel: string[];
  enabled: boolean;
  playing: boolean;
  fill: number[];
  facc: number[];
  fvel: string[];
  every: number;
}

export interface Kit {
  name: string;
  src: string;
  edited: boolean;
}

export interface KitListing {
  cur: Kit;
  factory?: string[];
  user?: string[];
}

// The file services' answers: "msg" is empty when nothing happened.
export interface ExchangeReply {
  msg: string;
  reload?: boolean;
  voice?: number;
  seq?: { lanes: string[]; vels: string[]; length: number; bpm?: number };
}

export interface KitReply extends KitListing {
  msg: string;
  ok: boolean;
}

export interface Snapshot {
  params: Param[];
  seq: Seq;
  zoom: number;
  ui: Record<string, unknown>;
  view: string | null;
  touch: boolean;
  kits: KitListing;
  standalone: boolean;
  gm: boolean;
  outputs?: { on: boolean };
  dragMidi: boolean;
  update?: string;
  // Standalone only: the open audio device's name, "" when none is open.
  audioDevice?: string;
}

export interface Tick {
  pos: number[];
  playing: boolean;
  fill: number;
  fpos: number;
  host: boolean;
  bpm: number;
  peak: number;
  hits: number;
  params: Record<string, number>;
  kit?: Kit;
  upd?: string;
  // Standalone only, when it changed: the open audio device's name, "" when none is open.
  audioDevice?: string;
}

export const VOICES = [
  { code: "bd", name: "Bass Drum" },
  { code: "sd", name: "Snare Drum" },
  { code: "lt", name: "Low Tom" },
  { code: "ht", name: "Hi Tom" },
  { code: "ch", name: "Closed Hat" },
  { code: "oh", name: "Open Hat" },
  { code: "cy", name: "Cymbal" },
  { code: "cp", name: "Hand Clap" },
];

export const RATES = ["1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32"];
