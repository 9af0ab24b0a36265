// Photos of the inspection dialogs: uploaded one after another; the references of those stored.
import { useCallback, useRef, useState } from "react";
import { inspectionsApi, type InspectionsApi } from "./api";
import { PHOTO_FAILED } from "./model";

export function usePhotoUploads(api: InspectionsApi = inspectionsApi) {
  const [photos, setPhotos] = useState<string[]>([]);
  const [uploading, setUploading] = useState(false);
  const [error, setError] = useState("");
  const chain = useRef<Promise<void>>(Promise.resolve());

  const add = useCallback(
    (files: readonly File[]) => {
      setError("");
      setUploading(true);
      chain.current = chain.current.then(async () => {
        for (const file of files) {
          try {
            const ref = await api.uploadPhoto(file);
            setPhotos((p) => [...p, ref]);
          } catch (e) {
            setError(e instanceof Error && e.message ? e.message : PHOTO_FAILED);
          }
        }
        setUploading(false);
      });
    },
    [api],
  );
  const reset = useCallback(() => {
    setPhotos([]);
    setError("");
  }, []);
  return { photos, uploading, error, add, reset };
}
