// The smallest page that exercises the shell: the page side of the bridge, one command, one tile.
const listeners = new Map();
let nextListener = 1;

window.__vellumShell = {
  channel(id, message) {
    const handler = channels.get(id);
    if (handler) handler(JSON.parse(message));
  },
  event(name, payload) {
    for (const [, entry] of listeners) {
      if (entry.event === name) entry.handler({ event: name, payload: JSON.parse(payload) });
    }
  },
};
const channels = new Map();

async function invoke(cmd, args = {}) {
  const text = await window.webkit.messageHandlers.vellum.postMessage(JSON.stringify({ cmd, args }));
  const envelope = JSON.parse(text);
  if ("err" in envelope) throw envelope.err;
  return envelope.ok;
}

async function listen(event, handler) {
  const id = nextListener++;
  listeners.set(id, { event, handler });
  await invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: id });
  return async () => {
    listeners.delete(id);
    await invoke("plugin:event|unlisten", { event, eventId: id });
  };
}

async function showVersion() {
  const node = document.getElementById("version");
  try {
    node.textContent = await invoke("plugin:app|version");
  } catch (error) {
    node.textContent = `failed: ${JSON.stringify(error)}`;
  }
}

async function showTile() {
  const node = document.getElementById("tile-status");
  const response = await fetch("tile://localhost/1/0/200");
  if (!response.ok) {
    node.textContent = `${response.status}: ${await response.text()}`;
    return;
  }
  const width = Number(response.headers.get("X-Tile-Width"));
  const height = Number(response.headers.get("X-Tile-Height"));
  const rgba = new Uint8ClampedArray(await response.arrayBuffer());
  const canvas = document.getElementById("tile");
  canvas.width = width;
  canvas.height = height;
  canvas.getContext("2d").putImageData(new ImageData(rgba, width, height), 0, 0);
  node.textContent = `${width}×${height}`;
}

// Nothing here is ever unsaved, so a close request is answered at once.
listen("close-requested", () => invoke("close_window"));
showVersion();
showTile().catch((error) => {
  document.getElementById("tile-status").textContent = `failed: ${error}`;
});
