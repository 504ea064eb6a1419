// The window.__JUCE__ backend over the program's loopback server, for web views that have no native
// interop of their own (JUCE 7 on Linux). A web view that provides the backend keeps its own.
//
// Page events are sent in order: one request at a time, carrying everything queued meanwhile. They wait
// while the event stream is not connected, because the server answers only pages it can reach: a call
// sent before the stream was up would have its completion dropped and its promise never settled.

type Listener = (payload: unknown) => void;
interface PageEvent {
  eventId: string;
  payload: unknown;
}

function installLoopbackBackend(): void {
  if (window.__JUCE__ && window.__JUCE__.backend) return;
  const path = location.pathname;
  const base = path.substring(0, path.indexOf("/", 1) + 1);
  const listeners = new Map<string, Map<number, Listener>>();
  let nextListener = 0;
  let queued: PageEvent[] = [];
  let sending = false;
  let streamOpen = false;

  function flush(): void {
    if (sending || !streamOpen || queued.length === 0) return;
    sending = true;
    const batch = queued;
    queued = [];
    fetch(base + "event", {
      method: "POST",
      cache: "no-store",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(batch),
    })
      .catch(() => undefined)
      .then(() => {
        sending = false;
        flush();
      });
  }

  function emitByBackend(eventId: string, payload: unknown): void {
    const forEvent = listeners.get(eventId);
    if (!forEvent) return;
    Array.from(forEvent.values()).forEach((fn) => fn(payload));
  }

  const backend = {
    addEventListener(eventId: string, fn: Listener): [string, number] {
      if (!listeners.has(eventId)) listeners.set(eventId, new Map());
      const id = ++nextListener;
      listeners.get(eventId)!.set(id, fn);
      return [eventId, id];
    },
    removeEventListener(token: [string, number]): void {
      listeners.get(token[0])?.delete(token[1]);
    },
    emitEvent(eventId: string, payload: unknown): void {
      queued.push({ eventId, payload });
      flush();
    },
    emitByBackend,
  };
  window.__JUCE__ = { backend, initialisationData: { __juce__platform: ["linux"] } };

  const stream = new EventSource(base + "events");
  stream.onopen = () => {
    streamOpen = true;
    flush();
  };
  stream.onerror = () => {
    streamOpen = false;
  };
  stream.onmessage = (message: MessageEvent<string>) => {
    let event: PageEvent;
    try {
      event = JSON.parse(message.data);
    } catch {
      return;
    }
    emitByBackend(event.eventId, event.payload);
  };
}

installLoopbackBackend();
