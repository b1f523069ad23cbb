// A test-only page: hands the command client and the event functions to the browser tests.
import { api } from "../src/api";
import { currentWindow, emit, invoke, listen } from "../src/platform";

declare global {
  interface Window {
    bq: unknown;
    received: string[];
  }
}

window.received = [];
window.bq = {
  api,
  invoke,
  emit,
  label: currentWindow().label,
  listen: (event: string) =>
    listen(event, (record) => {
      window.received.push(`${record.event} ${JSON.stringify(record.payload)}`);
    }).then(() => undefined),
};
document.body.dataset.ready = "true";
