// wenlox's plugin in a Figma file: it shows wenlox's pane and answers what the pane asks of the file it
// runs in. The pane keeps its pairing code in the plugin's own storage once it has one.

const kPairingKey = "wenlox.pair";

figma.showUI(__html__, { width: 380, height: 560, title: "wenlox" });

function described(node) {
  return { id: node.id, name: node.name, type: node.type };
}

function where() {
  return {
    file: figma.root.name,
    page: figma.currentPage.name,
    selection: figma.currentPage.selection.map(described),
  };
}

async function answer(message) {
  switch (message.ask) {
    case "pairing":
      return { code: (await figma.clientStorage.getAsync(kPairingKey)) || "" };
    case "remember":
      await figma.clientStorage.setAsync(kPairingKey, String(message.code || ""));
      return { ok: true };
    case "file":
      return where();
    case "select": {
      const node = await figma.getNodeByIdAsync(String(message.node || ""));
      if (!node || node.type === "DOCUMENT" || node.type === "PAGE") return { error: "No such layer in this file." };
      figma.currentPage.selection = [node];
      figma.viewport.scrollAndZoomIntoView([node]);
      return { ok: true };
    }
    case "notify":
      figma.notify(String(message.text || ""));
      return { ok: true };
    case "close":
      figma.closePlugin();
      return { ok: true };
    default:
      return { error: "wenlox's plugin does not know what " + String(message.ask) + " asks." };
  }
}

figma.ui.onmessage = async (message) => {
  if (!message || typeof message !== "object") return;
  let reply;
  try {
    reply = await answer(message);
  } catch (error) {
    reply = { error: String((error && error.message) || error) };
  }
  figma.ui.postMessage(Object.assign({ id: message.id }, reply));
};

figma.on("selectionchange", () => {
  figma.ui.postMessage({ event: "selection", selection: figma.currentPage.selection.map(described) });
});
