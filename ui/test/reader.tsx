// A test-only page: the body pipeline and the body view on their own, their commands answered by a
// stand-in (only the local-file preview asks the page's own host). The browser tests render hostile
// HTML here, because the browser's own parser is what they check.
import "./main.css";
import { createRoot } from "react-dom/client";

import { highlightOf, markMatches, MessageBody, renderBody, type Rendered, type RenderOptions } from "../src/body";
import type { InviteView, MessageView, UnsubMethod } from "../src/api";
import { TooltipProvider } from "../src/core/components";
import { ThreadReader } from "../src/reader";
import { openBlockDialog, openUnsubscribeDialog, SenderActionDialog } from "../src/sender";
import { openDialog, setTransportForTests } from "../src/platform";
import { FilePreview, openPreview } from "../src/preview";
import { extractQuotedHtml, foldQuotedHtml, splitQuote } from "../src/quote";
import { fakeTransport } from "../src/testing/fakeTransport";
import { markMatchesLiteral } from "../src/body/search";
import { disarmLinks, setUpBodyPurifier } from "../src/body/render";
import { blockRemoteAttributes } from "../src/body/remoteUrls";
import DOMPurify from "dompurify";
// The published bundle as its makers ship it; the build compiles the sanitiser from its source with
// its call wrappers rewritten, and the oracle holds the two to the same answers.
import publishedPurify from "dompurify/dist/purify.js";

declare global {
  interface Window {
    readerFixture: {
      // The pipeline's result with its content as markup, for the tests to read.
      render(html: string, options: RenderOptions): Omit<Rendered, "content"> & { html: string };
      // The pipeline alone, for the benchmark.
      renderOnly(html: string, options: RenderOptions): void;
      fold: typeof foldQuotedHtml;
      extract: typeof extractQuotedHtml;
      split: typeof splitQuote;
      // Shows a body in the live page, as the reader does; resolves once it is in its shadow root.
      show(html: string, blockRemote: boolean, highlight?: string): Promise<void>;
      // Shows the file preview of an attachment whose bytes a stand-in host answers.
      preview(filename: string, mime: string, base64: string): void;
      // The preview of a local file, read through the page's own host (the test host's core, on a
      // page that stood in no other): the file picked in the open dialog, or a path given as is.
      previewPicked(): Promise<string | null>;
      previewLocal(path: string): void;
      // A whole thread in the reader, its commands answered by a stand-in host.
      thread(messages: MessageView[], invite?: InviteView | null): Promise<void>;
      mark(root: Node, query: string): number;
      // The markup and mark texts after marking by the fast and by the plain form, for the oracle.
      markedBoth(html: string, query: string): { fast: Marked; plain: Marked };
      // The parsed document after remote attributes were held back, and whether any was.
      blocked(html: string): Blocked;
      // The body sanitiser's answer as built with its links disarmed after it, and as published with
      // them disarmed in its walk, each as markup.
      purifiedBoth(html: string): { built: string; published: string };
      block(from: string): void;
      unsubscribe(from: string, info: UnsubMethod): void;
    };
  }
}

interface Blocked {
  doc: Document;
  found: boolean;
}

interface Marked {
  html: string;
  marks: (string | null)[];
}

// In an inert document, so hostile markup neither loads nor runs.
function marked(html: string, query: string, mark: typeof markMatches): Marked {
  const box = document.implementation.createHTMLDocument("").createElement("div");
  box.innerHTML = html;
  const marks = mark(box, highlightOf(query)!);
  box.normalize();
  return { html: box.innerHTML, marks: marks.map((m) => m.textContent) };
}

const builtPurifier = setUpBodyPurifier(DOMPurify(window));
const published = setUpBodyPurifier(publishedPurify(window), true);

const root = createRoot(document.getElementById("root")!);
let turn = 0;

window.readerFixture = {
  render(html, options) {
    const { content, ...rest } = renderBody(html, options);
    return { ...rest, html: Array.from(content.children, (el) => el.outerHTML).join("") };
  },
  renderOnly(html, options) {
    renderBody(html, options);
  },
  fold: foldQuotedHtml,
  extract: extractQuotedHtml,
  split: splitQuote,
  show(html, blockRemote, highlight) {
    turn += 1;
    const key = `m${turn}`;
    root.render(
      <TooltipProvider>
        <div data-testid="fixture" className="p-4">
          <nav data-testid="sidebar" className="w-40 bg-slate-100 p-2">
            Gautieji
          </nav>
          <MessageBody key={key} html={html} messageId={key} attachments={[]} blockRemote={blockRemote} highlight={highlight} />
          <FilePreview />
          <SenderActionDialog />
        </div>
      </TooltipProvider>,
    );
    return new Promise((resolve) => {
      const look = () => {
        const host = document.querySelector(`[data-message-body="${key}"]`);
        if (host?.shadowRoot?.querySelector(".bq-root")) resolve();
        else requestAnimationFrame(look);
      };
      look();
    });
  },
  preview(filename, mime, base64) {
    setTransportForTests(fakeTransport((call) => (call.cmd === "attachment_data" ? base64 : null)).transport);
    openPreview({ kind: "att", messageId: "m", attachmentId: "a", filename, mime });
  },
  async previewPicked() {
    const chosen = await openDialog({});
    const path = Array.isArray(chosen) ? (chosen[0] ?? null) : chosen;
    if (path) window.readerFixture.previewLocal(path);
    return path;
  },
  previewLocal(path) {
    root.render(
      <TooltipProvider>
        <FilePreview />
      </TooltipProvider>,
    );
    openPreview({ kind: "local", path });
  },
  thread(messages, invite = null) {
    const answers: Record<string, unknown> = { thread_local: messages, open_thread: messages, invite_for: invite, sender_thread_count: 3, thread_project: null };
    setTransportForTests(fakeTransport((call) => answers[call.cmd] ?? null).transport);
    turn += 1;
    root.render(
      <TooltipProvider>
        <div data-testid="fixture" className="h-screen">
          <ThreadReader
            key={`t${turn}`}
            threadId={`t${turn}`}
            accountEmail="testas@example.org"
            ownEmails={[]}
            onAction={async () => true}
            onForward={() => undefined}
            onEditDraft={() => undefined}
            onStatus={() => undefined}
            projects={[{ id: 1, name: "Klientai", description: "", threads: 3 }]}
            labels={[{ id: "L1", name: "Svarbu", color: "#e11d48" }]}
          />
          <SenderActionDialog />
        </div>
      </TooltipProvider>,
    );
    return new Promise((resolve) => {
      const look = () => (document.querySelector("[data-thread-reader] [data-message-card]") ? resolve() : requestAnimationFrame(look));
      look();
    });
  },
  mark: (node, query) => markMatches(node, highlightOf(query)!).length,
  blocked(html) {
    const doc = new DOMParser().parseFromString(html, "text/html");
    const found = blockRemoteAttributes(doc.documentElement);
    return { doc, found };
  },
  purifiedBoth(html) {
    const built = builtPurifier.sanitize(html) as unknown as Element;
    disarmLinks(built.ownerDocument);
    return { built: built.outerHTML, published: (published.sanitize(html) as unknown as Element).outerHTML };
  },
  markedBoth: (html, query) => ({ fast: marked(html, query, markMatches), plain: marked(html, query, markMatchesLiteral) }),
  block: (from) => openBlockDialog(from, "t"),
  unsubscribe: (from, info) => openUnsubscribeDialog(from, "m", "t", info),
};
document.body.dataset.ready = "1";
