// Helpers of the search and calendar browser tests: commands answered at the page, with their bodies recorded.
import { isPath, json } from "./main-support.mjs";

// `table`: command name -> function (body) -> value, or a promise of one; a thrown text is the error text.
export async function answerAtPage(page, table) {
  const seen = [];
  for (const [command, answer] of Object.entries(table)) {
    await page.route(
      (url) => isPath(url, `/invoke/${command}`),
      async (route) => {
        const body = JSON.parse(route.request().postData() || "{}");
        seen.push({ command, body });
        try {
          return route.fulfill(json(await answer(body)));
        } catch (failure) {
          return route.fulfill({ status: 500, contentType: "application/json", body: JSON.stringify(String(failure)) });
        }
      },
    );
  }
  return seen;
}

export const signedInSettings = (email = "testas@example.org") => ({
  google_client_id: "test-client.apps.example",
  has_google_secret: true,
  builtin_google: false,
  ms_client_id: "",
  builtin_ms: false,
  has_anthropic_key: false,
  has_openai_key: true,
  has_gemini_key: false,
  has_custom_key: false,
  custom_base_url: "",
  ai_provider: "openai",
  model: "",
  user_name: "Testas",
  signature: "",
  summary_lang: "",
  account_email: email,
  templates: [],
  signatures: [],
  style_guide: "",
  auto_categorize: false,
  signature_html: "",
  sig_default: "",
});

export const account = (id, kind = "gmail", email = `${id}@example.org`) => ({ id, kind, microsoft: false, email, name: "", unified: true, color: "" });

// A promise with its resolve, for answers a test holds.
export function held() {
  let release;
  const promise = new Promise((resolve) => (release = resolve));
  return { promise, release };
}
