import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { setTransportForTests } from "../../platform";
import { fakeTransport } from "../../testing/fakeTransport";
import { crashText } from "../ErrorScreen";
import * as guard from "../pointerGuard";
import { failureText, installErrorReporting, reportClientError, toastReportText } from "../reportClientError";
import { routeFromQuery, splitMessageId } from "../route";

describe("view routing", () => {
  test.each([
    ["", { view: "main" }],
    ["?w=", { view: "main" }],
    ["?w=&id=x", { view: "main" }],
    ["?w=reminder", { view: "popout", kind: "reminder", id: "" }],
    ["?w=compose&id=draft_1", { view: "popout", kind: "compose", id: "draft_1" }],
  ])("%s", (search, route) => {
    expect(routeFromQuery(search)).toEqual(route);
  });

  test("message ids split at the first ~", () => {
    expect(splitMessageId("t1~m2~x")).toEqual({ threadId: "t1", messageId: "m2~x" });
    expect(splitMessageId("t1")).toEqual({ threadId: "t1", messageId: null });
  });
});

describe("reportClientError", () => {
  let host: ReturnType<typeof fakeTransport>;
  beforeEach(() => {
    host = fakeTransport();
    setTransportForTests(host.transport);
  });

  test("cuts the message to 2,000 characters", async () => {
    reportClientError("error", "x".repeat(2500));
    reportClientError("error", 42);
    await Promise.resolve();
    expect(host.calls.map((c) => c.cmd)).toEqual(["log_client", "log_client"]);
    expect((host.calls[0].args.msg as string).length).toBe(2000);
    expect(host.calls[1].args).toEqual({ level: "error", msg: "42" });
  });

  test("does nothing outside the program's windows and ignores failures", async () => {
    setTransportForTests(null);
    expect(() => reportClientError("error", "x")).not.toThrow();
    const failing = fakeTransport(() => {
      throw "gone";
    });
    setTransportForTests(failing.transport);
    reportClientError("error", "y");
    await new Promise((r) => setTimeout(r, 0));
    expect(failing.calls).toHaveLength(1);
  });

  test("uncaught errors and rejections", async () => {
    const target = new EventTarget() as unknown as Window;
    installErrorReporting(target);
    target.dispatchEvent(Object.assign(new Event("error"), { message: "boom", filename: "app.js", lineno: 7 }));
    target.dispatchEvent(Object.assign(new Event("unhandledrejection"), { reason: new Error("nope") }));
    target.dispatchEvent(Object.assign(new Event("unhandledrejection"), { reason: "plain" }));
    expect(host.calls.map((c) => c.args.msg)).toEqual(["boom @ app.js:7", "nope", "plain"]);
  });

  test("toast titles and crash texts", () => {
    expect(toastReportText("Nepavyko")).toBe("Nepavyko");
    expect(toastReportText({ title: 1 })).toBe("(klaida)");
    expect(failureText({ message: "m" })).toBe("m");
    const stack = "\n    at Broken\n    at A\n    at B\n    at C\n    at D\n    at E\n    at F";
    const long = "y".repeat(3000);
    expect(crashText(new Error(long), stack)).toBe(`${long} at Broken at A at B at C at D at E`);
    expect(crashText("oops", null)).toBe("oops ");
  });
});

describe("pointer guard", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = "";
    document.body.removeAttribute("style");
  });
  afterEach(() => vi.useRealTimers());

  test("frees a blocked body on the next press unless an overlay is open", () => {
    guard.installPointerGuard(document);
    const dialog = document.createElement("div");
    dialog.setAttribute("role", "dialog");
    document.body.append(dialog);
    document.body.style.pointerEvents = "none";
    document.dispatchEvent(new Event("pointerdown"));
    expect(document.body.style.pointerEvents).toBe("none");
    dialog.remove();
    document.dispatchEvent(new Event("pointerdown"));
    expect(document.body.style.pointerEvents).toBe("");
  });

  test("frees it within 2 seconds without a press", () => {
    guard.installPointerGuard(document);
    document.body.style.pointerEvents = "none";
    vi.advanceTimersByTime(2000);
    expect(document.body.style.pointerEvents).toBe("");
  });

  test("remembers whether an overlay was open at Escape", () => {
    const menu = document.createElement("div");
    menu.setAttribute("role", "menu");
    document.body.append(menu);
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(guard.overlayOpenAtEscape).toBe(true);
    menu.remove();
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(guard.overlayOpenAtEscape).toBe(false);
  });
});
