// The event editor's place until the calendar views land.
import { PendingSlot } from "../main/slots/PendingSlot";

export interface EventEditorInit {
  title: string;
  participants: string[];
}

export function EventEditorSlot({ init, onClose }: { init: EventEditorInit; onClose: () => void }) {
  return (
    <PendingSlot name="event-editor" className="rounded-lg border p-3" onClick={onClose}>
      <div data-raw data-event-title>
        {init.title}
      </div>
      <div data-raw data-event-participants>
        {init.participants.join(", ")}
      </div>
    </PendingSlot>
  );
}
