import { PopOutRoot } from "../popouts/PopOutRoot";

export default function PopoutView({ kind, id }: { kind: string; id: string }) {
  return <PopOutRoot kind={kind} id={id} />;
}
