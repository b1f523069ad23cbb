// A test-only page: the signature helpers in a real browser, for the signature browser tests.
import { cleanPastedHtml, pastedSignatureHtml, sanitizeSignatureHtml, setSignatureStyle } from "../src/settings/signatures/signatureHtml";

declare global {
  interface Window {
    signatures: {
      cleanPastedHtml: typeof cleanPastedHtml;
      setSignatureStyle: typeof setSignatureStyle;
      sanitizeSignatureHtml: typeof sanitizeSignatureHtml;
      // Without the core: web images stay as they are.
      pasted(html: string, text: string, images: string[]): Promise<string>;
    };
  }
}

window.signatures = {
  cleanPastedHtml,
  setSignatureStyle,
  sanitizeSignatureHtml,
  pasted: (html, text, images) => pastedSignatureHtml({ html, text, images }, async (h) => h),
};
