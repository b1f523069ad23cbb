// The thread's project: pick one, clear it, or create a new one on the spot.
import { useEffect, useRef, useState } from "react";

import { api, type Project } from "../api";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../core/components";
import { errorText } from "../core/format";

const newValue = "new";

export function ProjectSelect({ threadId, projects, onStatus, onChange }: { threadId: string; projects: Project[]; onStatus: (t: string) => void; onChange?: () => void }) {
  const [project, setProject] = useState<number | null>(null);
  const [creating, setCreating] = useState(false);
  const [name, setName] = useState("");
  const busy = useRef(false);
  useEffect(() => {
    let live = true;
    api
      .threadProject(threadId)
      .then((p) => live && setProject(p ?? null))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [threadId, projects.length]);

  const assign = async (id: number) => {
    const before = project;
    setProject(id || null);
    try {
      await api.setThreadProject(threadId, id);
      onChange?.();
    } catch (e) {
      setProject(before);
      onStatus(errorText(e));
    }
  };

  const create = async () => {
    const wanted = name.trim();
    setCreating(false);
    setName("");
    if (!wanted || busy.current) return;
    busy.current = true;
    try {
      let found = projects.find((p) => p.name.trim().toLowerCase() === wanted.toLowerCase());
      if (!found) {
        const saved = await api.saveProjects([...projects, { id: 0, name: wanted, description: "", threads: 0 }], false);
        found = saved.find((p) => p.name === wanted);
      }
      if (found) await assign(found.id);
    } catch (e) {
      onStatus(errorText(e));
    } finally {
      busy.current = false;
    }
  };

  if (creating)
    return (
      <input
        autoFocus
        data-new-project
        value={name}
        placeholder="Naujo aplanko pavadinimas"
        onChange={(e) => setName(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") void create();
          if (e.key === "Escape") {
            setCreating(false);
            setName("");
          }
        }}
        onBlur={() => (name.trim() ? void create() : setCreating(false))}
        className="h-8 rounded-md border px-2 text-xs"
      />
    );
  return (
    <Select
      value={String(project ?? 0)}
      onValueChange={(v) => {
        if (v === newValue) setCreating(true);
        else void assign(Number(v));
      }}
    >
      <SelectTrigger aria-label="Aplankas" className="w-44">
        <SelectValue />
      </SelectTrigger>
      <SelectContent>
        <SelectItem value="0">Be aplanko</SelectItem>
        {projects.map((p) => (
          <SelectItem key={p.id} value={String(p.id)}>
            <span data-raw>{p.name}</span>
          </SelectItem>
        ))}
        <SelectItem value={newValue}>+ Naujas aplankas…</SelectItem>
      </SelectContent>
    </Select>
  );
}
