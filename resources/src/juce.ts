// The JUCE web view frontend calls (native functions returning promises, backend event listeners) over
// the window.__JUCE__ backend: the web view's own, or the loopback one where the web view has none.
import "./loopbackBackend";

interface Backend {
  addEventListener(eventId: string, fn: (payload: any) => void): [string, number];
  removeEventListener(token: [string, number]): void;
  emitEvent(eventId: string, payload: unknown): void;
}

declare global {
  interface Window {
    __JUCE__?: { backend: Backend; initialisationData: Record<string, unknown> };
  }
}

function backend(): Backend {
  const juce = window.__JUCE__;
  if (!juce) throw new Error("The panel runs only inside Vexil");
  return juce.backend;
}

const pending = new Map<number, (result: unknown) => void>();
let nextResultId = 0;
let completionsHooked = false;

function hookCompletions(): void {
  if (completionsHooked) return;
  completionsHooked = true;
  backend().addEventListener("__juce__complete", (payload: { promiseId: number; result?: unknown }) => {
    const resolve = pending.get(payload.promiseId);
    if (!resolve) return;
    pending.delete(payload.promiseId);
    resolve(payload.result);
  });
}

export function getNativeFunction(name: string): (...args: unknown[]) => Promise<any> {
  return (...args: unknown[]) => {
    hookCompletions();
    const resultId = nextResultId++;
    const promise = new Promise<unknown>((resolve) => pending.set(resultId, resolve));
    backend().emitEvent("__juce__invoke", { name, params: args, resultId });
    return promise;
  };
}

export function addEventListener(eventId: string, fn: (payload: any) => void): [string, number] {
  return backend().addEventListener(eventId, fn);
}

export function removeEventListener(token: [string, number]): void {
  backend().removeEventListener(token);
}
