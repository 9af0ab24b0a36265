import { useState } from "react";
import { OBJECT_FAILURES, failureText } from "../errors";

/**
 * The state of a room or key-set form: the draft, whether it is being saved, and the failure
 * text. `change` marks the form dirty; `save` sends the draft and hands the saved record on.
 */
export function useDraftForm<D, R>(
  initial: () => D,
  persist: (draft: D) => Promise<R>,
  onSaved: (saved: R) => void,
  onDirtyChange?: (dirty: boolean) => void,
) {
  const [draft, setDraft] = useState<D>(initial);
  const [error, setError] = useState("");
  const [saving, setSaving] = useState(false);

  const change = (patch: Partial<D>) => {
    setDraft((current) => ({ ...current, ...patch }));
    onDirtyChange?.(true);
  };

  const save = async () => {
    setSaving(true);
    setError("");
    try {
      const saved = await persist(draft);
      onDirtyChange?.(false);
      onSaved(saved);
    } catch (caught) {
      setError(failureText(caught, OBJECT_FAILURES.saveRoomOrKeySet));
    } finally {
      setSaving(false);
    }
  };

  return { draft, setDraft, change, save, saving, error, setError };
}
