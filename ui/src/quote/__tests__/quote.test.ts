import { describe, expect, it } from "vitest";

import { translate, uiLang } from "../../core/i18n";

import { extractQuotedHtml, findQuoteElement, findQuoteElementLiteral, findQuoteStart, foldQuotedHtml, forwardHeaderText, parseForwardedHeader, splitQuote, splitQuoteStrict } from "..";

const lines = (text: string) => text.split("\n");

describe("findQuoteStart", () => {
  it.each([
    ["a separator line", "Labas\n\n-----Original Message-----\nFrom: a@b.lt", 2],
    ["On … date and time … wrote:", "Hi\nOn Mon, 3 Mar 2025 at 10:15, Jonas wrote:\n> old", 1],
    ["wrote: with an address", "Sveiki\nJonas <jonas@x.lt> rašė:\n> sena", 1],
    ["wrote: without an address nor attribution", "Sveiki\nJonas wrote:\nold text", -1],
    ["an attribution split over two lines", "Hi\nOn Mon, Jonas Jonaitis\n<j@x.lt> wrote:\n> old", 1],
    ["a From line with a Sent line below", "Ok\n\nFrom: A <a@x.lt>\nSent: Monday\nTo: b", 2],
    ["a From line without a Sent line", "Ok\nFrom: A <a@x.lt>\nTo: b", -1],
    ["mostly quoted lines", "Taip\n> a\n> b\n> c\n> d", 1],
    ["too few quoted lines after the first", "Taip\n> a\nb\nc\nd", -1],
    ["nothing", "Just text\nmore", -1],
  ])("%s", (_, text, start) => expect(findQuoteStart(lines(text))).toBe(start));

  // The attribution verb of each language, after an "On"-like start with a date.
  it.each(["wrote", "rašė", "schrieb", "écrit", "escribió", "scrisse", "написал(а)", "napisał", "kirjoitti", "skrev"])("verb %s", (verb) => {
    expect(findQuoteStart(lines(`Hi\nOn 2025-03-03 10:15 Jonas ${verb}:\n> old`))).toBe(1);
  });

  it.each(["original message", "forwarded message", "persiųstas laiškas", "pradinis laiškas", "originalus laiškas", "ursprüngliche nachricht", "message d'origine"])(
    "separator %s",
    (word) => expect(findQuoteStart(lines(`Hi\n---- ${word} ----\nx`))).toBe(1),
  );
});

describe("splitQuote", () => {
  it("splits new text from history and trims its end", () => {
    expect(splitQuote("Labas  \r\n\r\nOn Mon, 3 Mar 2025 10:00 Jonas wrote:\r\n> a")).toEqual({
      main: "Labas",
      quote: "On Mon, 3 Mar 2025 10:00 Jonas wrote:\n> a",
    });
  });
  it("keeps an all-quoted reply whole, the strict form gives no main part", () => {
    const text = "> a\n> b";
    expect(splitQuote(text)).toEqual({ main: text, quote: "" });
    expect(splitQuoteStrict(text)).toEqual({ main: "", quote: text });
  });
});

describe("foldQuotedHtml", () => {
  it("folds from the earlier of two markers, with every later sibling up the tree", () => {
    const html =
      '<html><body><p>New</p><div><div class="moz-cite-prefix">On x wrote:</div><p>after</p></div><div class="gmail_quote">g</div><p>tail</p></body></html>';
    const out = foldQuotedHtml(html);
    expect(out.found).toBe(true);
    const doc = new DOMParser().parseFromString(out.html, "text/html");
    expect(doc.querySelector(".moz-cite-prefix")!.classList.contains("pq-hidden")).toBe(true);
    expect([...doc.body.querySelectorAll("p")].map((p) => p.classList.contains("pq-hidden"))).toEqual([false, true, true]);
    expect(doc.querySelector(".gmail_quote")!.classList.contains("pq-hidden")).toBe(true);
  });
  it("leaves a mail that is only a quote unfolded", () => {
    const html = '<html><body>  <div class="gmail_quote">everything</div></body></html>';
    expect(foldQuotedHtml(html)).toEqual({ html, found: false });
  });
  it("finds an Outlook header block by its border and From line", () => {
    const html = '<html><body><p>Hi</p><div style="border-top:1px solid">From: a@x.lt</div></body></html>';
    expect(foldQuotedHtml(html).found).toBe(true);
  });
  it("finds the marker the plain form finds", () => {
    const cases = [
      '<p>a</p><div class="gmail_quote">g</div><blockquote type="cite">c</blockquote>',
      '<blockquote type="cite"><div class="gmail_quote">inner</div></blockquote><div id="appendonsend"></div>',
      '<div><hr id="stopSpelling"></div><div class="yahoo_quoted">y</div><div class="moz-cite-prefix">m</div>',
      '<div id="divRplyFwdMsg2">x</div><div class="OutlookMessageHeader">o</div><span class="protonmail_quote">p</span>',
      '<p>none</p><div style="border-top:1px solid">Nuo: a@x.lt</div><div class="gmail_quote_container">late</div>',
      '<p>none</p><div style="border-top:1px solid">Nuo: a@x.lt</div>',
      "<p>nothing at all</p><blockquote>plain</blockquote>",
    ];
    for (const html of cases) {
      const body = new DOMParser().parseFromString(`<html><body>${html}</body></html>`, "text/html").body;
      const found = findQuoteElement(body);
      expect(found, html).toBe(findQuoteElementLiteral(body));
    }
  });
});

describe("extractQuotedHtml", () => {
  it("takes the Gmail quote without its attribution, after the styles", () => {
    const html = '<style>p{}</style><p>new</p><div class="gmail_quote"><div class="gmail_attr">On x</div><p>old</p></div>';
    expect(extractQuotedHtml(html)).toBe("<style>p{}</style><p>old</p>");
  });
  it("takes what follows an Outlook header, else none", () => {
    expect(extractQuotedHtml('<div id="divRplyFwdMsg">hdr</div><p>orig</p>')).toBe("<p>orig</p>");
    expect(extractQuotedHtml('<div id="divRplyFwdMsg">hdr</div>')).toBeNull();
    expect(extractQuotedHtml("<p>plain</p>")).toBeNull();
  });
});

describe("parseForwardedHeader", () => {
  it("reads a block whose sender name is in asterisks with a mailto part", () => {
    const text = "FYI\n\n---------- Forwarded message ---------\nFrom: *Ona Onaitė* <ona@imone.lt <mailto:ona@imone.lt>>\nDate: Mon, 3 Mar 2025\nSubject: Sąskaita\nTo: me@x.lt\n\n> Body line\n> two";
    expect(parseForwardedHeader(text)).toEqual({
      from: "Ona Onaitė <ona@imone.lt>",
      email: "ona@imone.lt",
      name: "Ona Onaitė",
      subject: "Sąskaita",
      date: "Mon, 3 Mar 2025",
      body: "Body line\ntwo",
    });
  });
  it("skips a marker whose sender has no address and tries the next", () => {
    const text = "---------- Persiųstas laiškas ----------\nNuo: Jonas\n\nx\n________\nVon: Petra <P@X.DE>\nBetreff: Hallo\n\nText";
    const header = parseForwardedHeader(text);
    expect(header?.email).toBe("p@x.de");
    expect(header?.subject).toBe("Hallo");
    expect(header?.body).toBe("Text");
  });
  it.each([
    "Forwarded message",
    "Persiųstas pranešimas",
    "Begin forwarded message:",
    "Weitergeleitete Nachricht",
    "Message transféré",
    "Mensaje reenviado",
    "Wiadomość przekazana",
    "Messaggio inoltrato",
    "Doorgestuurd bericht",
    "Vidaresänt meddelande",
    "Videresendt melding",
    "Pārsūtīta ziņa",
    "Edastatud kiri",
    "Mensagem encaminhada",
    "Переслане повідомлення",
  ])("marker %s", (marker) => {
    expect(parseForwardedHeader(`-------- ${marker} --------\nFrom: a@b.lt\n\nx`)?.email).toBe("a@b.lt");
  });
  it("answers none without a marker", () => expect(parseForwardedHeader("From: a@b.lt\nhello")).toBeNull());
});

it("writes the forward header lines in the interface language, Cc only when present", () => {
  const m = { from_addr: "A <a@x.lt>", date: "d", subject: "S", to_addr: "b@x.lt", cc: "" };
  const head = [translate("---------- Persiųstas laiškas ----------"), `${translate("Nuo")}: A <a@x.lt>`, `${uiLang === "lt" ? "Data" : "Date"}: d`];
  expect(forwardHeaderText(m).split("\n")).toEqual([...head, `${translate("Tema")}: S`, `${translate("Kam")}: b@x.lt`]);
  expect(forwardHeaderText({ ...m, cc: "c@x.lt" }).split("\n").at(-1)).toBe("Cc: c@x.lt");
});
