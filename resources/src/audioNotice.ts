// Standalone only: while no audio device is open the page says so and offers the audio settings. Play
// still runs the sequencer, so the panel moves even when nothing can be heard.
import { el } from "./dom";
import { native } from "./native";

let notice: HTMLElement | null = null;

export function audioNotice(): HTMLElement {
  notice = el("div", "audio-notice");
  notice.id = "audio-notice";
  notice.setAttribute("role", "status");
  notice.hidden = true;
  const open = el("button", "", "Audio settings…");
  open.id = "audio-notice-settings";
  open.addEventListener("click", () => void native.appAction("audio"));
  notice.append(el("span", "", "No audio device is open"), open);
  return notice;
}

// The open device's name, "" when none is open; undefined inside a plug-in host, where the host plays.
export function showAudioDevice(device: string | undefined): void {
  if (notice) notice.hidden = device !== "";
}
