// A test-only page: the body pipeline and the body view on their own, calling no command. The browser
// tests render hostile HTML here, because the browser's own parser is what they check.
import "./main.css";
import { createRoot } from "react-dom/client";

import { MessageBody, renderBody, type RenderOptions } from "../src/body";
import { extractQuotedHtml, foldQuotedHtml, splitQuote } from "../src/quote";

declare global {
  interface Window {
    readerFixture: {
      render(html: string, options: RenderOptions): ReturnType<typeof renderBody>;
      fold: typeof foldQuotedHtml;
      extract: typeof extractQuotedHtml;
      split: typeof splitQuote;
      // Shows a body in the live page, as the reader does; resolves once it is in its shadow root.
      show(html: string, blockRemote: boolean, highlight?: string): Promise<void>;
    };
  }
}

const root = createRoot(document.getElementById("root")!);
let turn = 0;

window.readerFixture = {
  render: (html, options) => renderBody(html, options),
  fold: foldQuotedHtml,
  extract: extractQuotedHtml,
  split: splitQuote,
  show(html, blockRemote, highlight) {
    turn += 1;
    const key = `m${turn}`;
    root.render(
      <div data-testid="fixture" className="p-4">
        <nav data-testid="sidebar" className="w-40 bg-slate-100 p-2">
          Gautieji
        </nav>
        <MessageBody key={key} html={html} messageId={key} attachments={[]} blockRemote={blockRemote} highlight={highlight} />
      </div>,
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
};
document.body.dataset.ready = "1";
