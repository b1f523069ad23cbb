import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";

import { cn, Tip } from "../../core/components";

export interface NavRowProps {
  icon: LucideIcon;
  name: string;
  count?: number;
  muted?: boolean;
  active?: boolean;
  collapsed: boolean;
  onClick: () => void;
  // The main button's press, before its click: a folder asks for its rows then.
  onPress?: () => void;
  onDoubleClick?: () => void;
  iconColor?: string | null;
  menu?: ReactNode;
  drag?: { kind: string; id: string; onPointerDown: (e: React.PointerEvent) => void; dragging: boolean; target: boolean };
  raw?: boolean;
}

// One component for every row of the sidebar: icon, name, count.
export function NavRow({ icon: Icon, name, count, muted, active, collapsed, onClick, onPress, onDoubleClick, iconColor, menu, drag, raw }: NavRowProps) {
  const shown = count !== undefined && count > 0;
  const onPointerDown = (e: React.PointerEvent) => {
    drag?.onPointerDown(e);
    if (e.button === 0) onPress?.();
  };
  const button = (
    <button
      type="button"
      onClick={onClick}
      onDoubleClick={onDoubleClick}
      onPointerDown={drag || onPress ? onPointerDown : undefined}
      data-drag-kind={drag?.kind}
      data-drag-id={drag?.id}
      aria-current={active ? "page" : undefined}
      className={cn(
        "group relative flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm",
        active ? "bg-violet-100 font-medium text-violet-900 dark:bg-violet-900/40 dark:text-violet-100" : "hover:bg-accent",
        collapsed && "justify-center",
        drag?.dragging && "opacity-40",
        drag?.target && "border-t-2 border-violet-500",
      )}
    >
      <span className="relative">
        <Icon className="size-4 shrink-0" style={iconColor ? { color: iconColor, fill: `${iconColor}40` } : undefined} />
        {collapsed && shown && (
          <span className="absolute -top-2 -right-2.5 rounded-full bg-violet-600 px-1 text-[10px] leading-4 text-white">
            {count > 99 ? "99+" : count}
          </span>
        )}
      </span>
      {!collapsed && (
        <>
          <span className="min-w-0 flex-1 truncate" data-raw={raw || undefined}>
            {name}
          </span>
          {shown && <span className={cn("text-xs", muted ? "text-muted-foreground" : "font-semibold text-slate-700 dark:text-slate-200")}>{count}</span>}
        </>
      )}
    </button>
  );
  return (
    <div className="group/row relative flex items-center">
      {collapsed ? <Tip label={shown ? `${name} (${count})` : name} side="right">{button}</Tip> : button}
      {!collapsed && menu && <div className="absolute right-1 hidden group-hover/row:block">{menu}</div>}
    </div>
  );
}
