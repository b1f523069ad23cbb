// A meeting made from the open thread: the event editor, started from the thread's subject and people.
import { EventEditor } from "../calendar/EventEditor";

export interface EventEditorInit {
  title: string;
  participants: string[];
}

// Not opened from the calendar, so the editor creates through `create_calendar_event` without colours.
export function EventEditorSlot({ init, onClose }: { init: EventEditorInit; onClose: () => void }) {
  return <EventEditor open init={init} onClose={onClose} />;
}
