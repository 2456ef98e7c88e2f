// The shell bridge: installs window.__QUILLORY_BRIDGE__, through which the
// front end's bindings reach the core. The shell runs this script before
// any page script, right after setting window.__QUILLORY_BRIDGE_CONFIG__ to
// {transport, ...the transport's settings}; without a known transport no
// bridge is installed and the page runs in its preview mode.
//
// A transport offers call(kind, name, args) for own commands ("ipc") and
// shell operations ("op"), resolving to the answer or rejecting with the
// value the core refused with (an AppError object or a text) or with an
// Error when the transport itself failed; subscribe(deliver) for the event
// stream, delivering (event, payload); and assetUrl(path).
(function () {
  "use strict";
  const config = window.__QUILLORY_BRIDGE_CONFIG__ || {};
  delete window.__QUILLORY_BRIDGE_CONFIG__;

  // The browser test host: commands and operations are POSTed with the
  // run's token in a header; the event stream and pictures, which cannot
  // carry headers, take it as a query parameter.
  function httpTransport(settings) {
    const base = String(settings.base).replace(/\/$/, "");
    const token = String(settings.token);
    const tokenQuery = "token=" + encodeURIComponent(token);
    return {
      async call(kind, name, args) {
        const response = await fetch(base + "/" + kind + "/" + encodeURIComponent(name), {
          method: "POST",
          headers: { "Content-Type": "application/json", "X-Quillory-Token": token },
          body: JSON.stringify(args),
        });
        const text = await response.text();
        if (response.status === 200) return JSON.parse(text);
        if (response.status === 422) throw JSON.parse(text);
        throw new Error("The bridge failed: HTTP " + response.status + " for " + name);
      },
      subscribe(deliver) {
        const source = new EventSource(base + "/events?" + tokenQuery);
        source.onmessage = (message) => {
          const data = JSON.parse(message.data);
          deliver(data.event, data.payload);
        };
      },
      assetUrl(path) {
        const encoded = String(path).split("/").map(encodeURIComponent).join("/");
        return base + "/asset" + (encoded.startsWith("/") ? "" : "/") + encoded + "?" + tokenQuery;
      },
    };
  }

  // The desktop window: calls go to the window's script-message handler and
  // its reply resolves them; the shell answers only the calls that carry
  // this page's token, which it hands to the top frame alone. Events arrive
  // in batches of [event, payload] through a function the shell calls.
  function webkitTransport(settings) {
    const handlers = window.webkit && window.webkit.messageHandlers;
    const handler = handlers && handlers[settings.handler];
    if (!handler) return null;
    const post = handler.postMessage.bind(handler); // before any page script can replace it
    const token = String(settings.token || "");
    let deliver = null;
    Object.defineProperty(window, String(settings.deliver), {
      value: (events) => {
        if (deliver) for (const [event, payload] of events) deliver(event, payload);
      },
    });
    return {
      async call(kind, name, args) {
        const reply = JSON.parse(await post({ token, kind, name, args }));
        if (reply.ok) return reply.value;
        throw reply.value;
      },
      subscribe(handler) {
        deliver = handler;
      },
      assetUrl(path) {
        const encoded = String(path).split("/").map(encodeURIComponent).join("/");
        return "asset://localhost" + (encoded.startsWith("/") ? "" : "/") + encoded;
      },
    };
  }

  const transports = { http: httpTransport, webkit: webkitTransport };
  const make = transports[config.transport];
  if (!make) return;
  const transport = make(config);
  if (!transport) return;

  // Event name -> set of handlers; the stream is opened on first use.
  const handlers = new Map();
  let subscribed = false;
  function deliver(event, payload) {
    for (const handler of Array.from(handlers.get(event) || [])) {
      try {
        handler({ event, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }
  function add(event, handler) {
    if (!subscribed) {
      subscribed = true;
      transport.subscribe(deliver);
    }
    if (!handlers.has(event)) handlers.set(event, new Set());
    // A wrapper per registration, so one handler registered twice ends once per unlisten.
    const entry = (e) => handler(e);
    handlers.get(event).add(entry);
    return () => {
      const set = handlers.get(event);
      if (set) set.delete(entry);
    };
  }

  // Drag-and-drop of files onto the window arrives on the stream as
  // "drag-over", "drag-leave" and "drag-drop".
  const dragTypes = { "drag-over": "over", "drag-leave": "leave", "drag-drop": "drop" };

  const bridge = {
    invoke: (name, args) => transport.call("ipc", name, args || {}),
    operation: (name, args) => transport.call("op", name, args || {}),
    async listen(event, handler) {
      await transport.call("op", "event.listen", { event });
      return add(event, handler);
    },
    async emit(event, payload) {
      await transport.call("op", "event.emit", { event, payload: payload === undefined ? null : payload });
    },
    assetUrl: (path) => transport.assetUrl(path),
    async onDragDrop(handler) {
      const ends = Object.keys(dragTypes).map((event) =>
        add(event, (e) =>
          handler({
            type: dragTypes[event],
            paths: (e.payload && e.payload.paths) || [],
            position: (e.payload && e.payload.position) || null,
          }),
        ),
      );
      return () => ends.forEach((end) => end());
    },
  };
  Object.freeze(bridge);
  Object.defineProperty(window, "__QUILLORY_BRIDGE__", { value: bridge, enumerable: false });
})();
