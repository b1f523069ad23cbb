import { PendingSlot } from "../main/slots/PendingSlot";

// Loaded on first use; its own view replaces this body and keeps the props.
export default function Onboarding(props: Record<string, unknown>) {
  return <PendingSlot name="onboarding" data-props={Object.keys(props).join(",")} className="p-4" />;
}
