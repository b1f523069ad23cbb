// Putting pictures into the editor, and reading what the composers sent through the fake Gmail server.

// The MIME message of a Gmail send, unfolded, with its headers by lower-case name.
export function sentMessage(request) {
  const raw = Buffer.from(JSON.parse(request.body).raw, "base64url").toString("utf8");
  const [head, ...rest] = raw.split(/\r?\n\r?\n/);
  const headers = {};
  for (const line of head.replace(/\r?\n[ \t]+/g, " ").split(/\r?\n/)) {
    const at = line.indexOf(":");
    if (at > 0) headers[line.slice(0, at).toLowerCase()] = line.slice(at + 1).trim();
  }
  return { headers, raw, body: rest.join("\n\n") };
}

export const decodedBody = (raw) => {
  // Quoted-printable or base64 text parts, whichever the core chose.
  const qp = raw.replace(/=\r?\n/g, "").replace(/=([0-9A-F]{2})/g, (_, h) => String.fromCharCode(parseInt(h, 16)));
  const text = Buffer.from(qp, "latin1").toString("utf8");
  const b64 = [...raw.matchAll(/\r?\n\r?\n([A-Za-z0-9+/=\r\n]{16,})(?:\r?\n--|$)/g)].map((m) => Buffer.from(m[1].replace(/\s/g, ""), "base64").toString("utf8"));
  return [raw, text, ...b64].join("\n");
};

// Pictures pasted one after another without waiting, each named "image.png" as a copied screenshot is.
export async function pasteImages(page, colours) {
  await page.locator(".body-editor").evaluate(async (editor, colours) => {
    const files = await Promise.all(
      colours.map(async (colour) => {
        const canvas = document.createElement("canvas");
        canvas.width = 40;
        canvas.height = 30;
        const g = canvas.getContext("2d");
        g.fillStyle = colour;
        g.fillRect(0, 0, 40, 30);
        return new File([await new Promise((resolve) => canvas.toBlob(resolve, "image/png"))], "image.png", { type: "image/png" });
      }),
    );
    for (const file of files) {
      const data = new DataTransfer();
      data.items.add(file);
      editor.dispatchEvent(new ClipboardEvent("paste", { bubbles: true, cancelable: true, clipboardData: data }));
    }
  }, colours);
}

// The fake Gmail server as another program signed in as the same user sees it (the fake's token).
export const gmailApi = (world, path, init = {}) =>
  fetch(`${world.cloudBase}/gmail/v1/users/me/${path}`, { ...init, headers: { Authorization: "Bearer test-token", "Content-Type": "application/json" } }).then((r) => r.json());
export const gmailDraftIds = async (world) => ((await gmailApi(world, "drafts")).drafts ?? []).map((d) => d.id);
