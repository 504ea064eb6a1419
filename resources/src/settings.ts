// The settings menu: skin, size, start with last state, note map, separate outputs, the standalone
// application's audio settings and state files, reset to defaults, and the about line with the update.
import { el } from "./dom";
import { native } from "./native";
import { param } from "./params";
import { Snapshot } from "./types";

declare const __VEXIL_VERSION__: string;

export const SKINS = ["drumatic", "exposure", "tyrell", "pucks", "taxi"];
const SIZES = [0.5, 0.75, 1, 1.25, 1.5, 2];

export function allowedSkins(ui: Record<string, unknown>): string[] {
  return SKINS.filter((skin) => skin !== "taxi" || Boolean(ui.taxi));
}

export function applySkin(skin: string, ui: Record<string, unknown>): string {
  const chosen = allowedSkins(ui).includes(skin) ? skin : "drumatic";
  document.body.dataset.skin = chosen;
  return chosen;
}

let updateVersion = "";
let updateLine: HTMLElement | null = null;

export function showUpdate(version: string): void {
  updateVersion = version;
  if (!updateLine) return;
  updateLine.replaceChildren();
  if (!version) return;
  const link = el("button", "link", `Version ${version} is available`);
  link.id = "update-link";
  link.addEventListener("click", () => void native.update());
  updateLine.append(link);
}

export function openSettings(opener: HTMLElement, snapshot: Snapshot, reloadPage: () => void): void {
  const existing = document.querySelector(".settings");
  if (existing) {
    existing.remove();
    return;
  }
  const ui = snapshot.ui;
  const dialog = el("div", "popover settings");
  dialog.id = "settings";
  dialog.setAttribute("role", "dialog");
  dialog.setAttribute("aria-label", "Settings");
  const close = () => {
    dialog.remove();
    document.removeEventListener("pointerdown", outside, true);
    opener.setAttribute("aria-expanded", "false");
    opener.focus();
  };
  const outside = (event: Event) => {
    if (!dialog.contains(event.target as Node) && event.target !== opener) close();
  };
  const row = (label: string, ...controls: HTMLElement[]) => {
    const line = el("div", "set-row");
    line.append(el("span", "set-label", label), ...controls);
    dialog.append(line);
    return line;
  };
  const action = (text: string) => void native.appAction(text);

  const skins = el("div", "segment skins");
  skins.setAttribute("role", "radiogroup");
  skins.setAttribute("aria-label", "Skin");
  const current = document.body.dataset.skin ?? "drumatic";
  allowedSkins(ui).forEach((skin) => {
    const button = el("button", "", skin);
    button.setAttribute("role", "radio");
    button.dataset.skin = skin;
    button.setAttribute("aria-checked", String(skin === current));
    button.addEventListener("click", () => {
      applySkin(skin, ui);
      ui.iface = skin;
      skins.querySelectorAll("button").forEach((other) =>
        other.setAttribute("aria-checked", String(other.dataset.skin === skin)));
      action(`ui:${JSON.stringify({ iface: skin })}`);
    });
    skins.append(button);
  });
  row("Skin", skins);

  const size = el("select");
  size.id = "zoom";
  size.setAttribute("aria-label", "Size");
  SIZES.forEach((scale) => {
    const option = el("option", "", `${Math.round(scale * 100)} %`);
    option.value = String(scale);
    size.append(option);
  });
  const nearest = SIZES.reduce((best, scale) => Math.abs(scale - snapshot.zoom) < Math.abs(best - snapshot.zoom) ? scale : best);
  size.value = String(nearest);
  size.addEventListener("change", () => action(`zoom:${size.value}`));
  row("Size", size);

  const check = (id: string, label: string, checked: boolean, change: (on: boolean) => void) => {
    const box = el("input");
    box.type = "checkbox";
    box.id = id;
    box.checked = checked;
    box.addEventListener("change", () => change(box.checked));
    const text = el("label", "check", label);
    text.htmlFor = id;
    const line = el("div", "set-row");
    line.append(box, text);
    dialog.append(line);
  };
  if (snapshot.standalone) {
    check("start-last", "Start with the last state", ui.startLast !== false, (on) => {
      ui.startLast = on;
      action(`ui:${JSON.stringify({ startLast: on })}`);
    });
  }
  check("gm-map", "General MIDI note map", (param("note_map")?.value ?? 0) >= 0.5, (on) => action(on ? "gm:1" : "gm:0"));
  if (snapshot.outputs) {
    check("separate-outputs", "Separate voice outputs", snapshot.outputs.on, (on) => {
      void native.outputs(on).then((now: unknown) => {
        if (snapshot.outputs) snapshot.outputs.on = Boolean(now);
      });
    });
  }
  const midiOut = el("span", "set-note", "");
  midiOut.id = "midi-out";
  row("MIDI out", midiOut);
  void native.midiOut().then((on: unknown) => (midiOut.textContent = on ? "on" : "off"));

  const button = (text: string, id: string, act: () => void) => {
    const element = el("button", "", text);
    element.id = id;
    element.addEventListener("click", act);
    return element;
  };
  if (snapshot.standalone) {
    row("Application", button("Audio and MIDI…", "audio-settings", () => action("audio")),
      button("Save state…", "state-save", () => action("save")),
      button("Load state…", "state-load", () => action("load")));
  }
  const confirm = el("div", "confirm");
  confirm.hidden = true;
  row("Start over", button("Reset to defaults…", "reset", () => {
    confirm.replaceChildren(el("span", "", "Reset every sound, the pattern and the kit?"),
      button("Reset", "reset-confirm", () => {
        action("reset");
        close();
        reloadPage();
      }),
      button("Keep", "reset-cancel", () => {
        confirm.hidden = true;
        dialog.querySelector<HTMLElement>("#reset")?.focus();
      }));
    confirm.hidden = false;
    confirm.querySelector<HTMLElement>("#reset-cancel")?.focus();
  }));
  dialog.append(confirm);

  const about = el("div", "about");
  about.append(el("span", "", `Vexil ${__VEXIL_VERSION__}`));
  updateLine = el("span", "update");
  about.append(updateLine);
  dialog.append(about);
  showUpdate(updateVersion || snapshot.update || "");

  dialog.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      close();
    }
  });
  document.getElementById("app")!.append(dialog);
  opener.setAttribute("aria-expanded", "true");
  document.addEventListener("pointerdown", outside, true);
  skins.querySelector<HTMLElement>("[aria-checked='true']")?.focus();
}
