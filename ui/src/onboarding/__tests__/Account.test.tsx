import { afterEach, describe, expect, test, vi } from "vitest";

import { writeStorage } from "../../core/prefs";
import { buttonNamed, mount, press, unmountAll } from "../../testing/mount";
import { settingsView } from "../../testing/settingsView";
import Onboarding, { type OnboardingProps } from "../Onboarding";

afterEach(() => {
  unmountAll();
  localStorage.clear();
});

async function guideAtAccount(over: Partial<OnboardingProps>) {
  writeStorage("bq-onboarding-step", "account");
  const props: OnboardingProps = {
    settings: settingsView({ account_email: "" }),
    aiReady: false,
    onGmail: vi.fn(() => Promise.resolve()),
    onImap: vi.fn(),
    onGoogleClient: vi.fn(),
    onSettingsChanged: () => Promise.resolve(),
    onDone: vi.fn(),
    ...over,
  };
  await mount(<Onboarding {...props} />);
  return props;
}

const googleButton = () => document.querySelector("[data-google-sign-in]");

describe("the guide's mailbox step", () => {
  test.each([
    ["no client at all", { google_client_id: "", has_google_secret: false, builtin_google: false }, "settings"],
    ["a client id without its secret", { google_client_id: "x.apps", has_google_secret: false, builtin_google: false }, "settings"],
    ["an entered client", { google_client_id: "x.apps", has_google_secret: true, builtin_google: false }, "sign-in"],
    ["a built-in client", { google_client_id: "", has_google_secret: false, builtin_google: true }, "sign-in"],
  ])("with %s the Google button goes to the %s", async (_, client, target) => {
    const props = await guideAtAccount({ settings: settingsView({ account_email: "", ...client }) });
    await press(googleButton());
    expect(vi.mocked(props.onGoogleClient).mock.calls.length).toBe(target === "settings" ? 1 : 0);
    expect(vi.mocked(props.onGmail).mock.calls.length).toBe(target === "sign-in" ? 1 : 0);
  });

  test("a failed Google sign-in's text goes away when another kind of mailbox is chosen", async () => {
    const props = await guideAtAccount({
      settings: settingsView({ account_email: "", google_client_id: "x.apps", has_google_secret: true }),
      onGmail: () => Promise.reject("Prisijungimas atšauktas"),
    });
    await press(googleButton());
    expect(document.querySelector("[data-step-error]")?.textContent).toContain("Prisijungimas atšauktas");
    await press(buttonNamed(/Outlook, Microsoft 365/));
    expect(document.querySelector("[data-step-error]")).toBeNull();
    expect(props.onImap).toHaveBeenCalledTimes(1);
  });
});
