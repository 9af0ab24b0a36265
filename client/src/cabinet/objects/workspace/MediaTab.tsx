// "Фото и видео": photos (the first is the cover) and short videos, each action saved at once
// and queued after the previous one.
import { useEffect, useMemo, useState } from "react";
import { fileUrl } from "../../../core/api";
import { useStore } from "../../../core/store";
import { Alert, Button, useNotices } from "../../../core/ui";
import { MEDIA_SAVING_TEXT, ObjectMediaQueue, type MediaOutcome } from "../media";
import type { ServiceObject } from "../model";

export function MediaTab(props: { object: ServiceObject; mayUpdate: boolean; onSaved: (o: ServiceObject) => void }) {
  const queue = useMemo(() => new ObjectMediaQueue(props.object), [props.object.id]); // eslint-disable-line react-hooks/exhaustive-deps
  const object = useStore(queue, (s) => s.object);
  const pending = useStore(queue, (s) => s.pending);
  const notices = useNotices();
  const [outcome, setOutcome] = useState<MediaOutcome | null>(null);
  const { onSaved } = props;
  useEffect(() => {
    if (object !== props.object) onSaved(object);
    // Only the queue's own answers go up.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [object]);

  const run = (action: Promise<MediaOutcome>) => void action.then(setOutcome);
  const confirmRemove = (title: string, action: () => Promise<MediaOutcome>) =>
    notices.modal.confirm({
      title,
      content: "",
      okText: "Удалить",
      cancelText: "Отмена",
      okButtonProps: { danger: true },
      onOk: () => run(action()),
    });
  const pick = (accept: string, take: (file: File) => Promise<MediaOutcome>) => {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = accept;
    input.onchange = () => {
      const file = input.files?.[0];
      if (file) run(take(file));
    };
    input.click();
  };
  const images = object.images ?? [];
  const videos = object.videos ?? [];
  return (
    <div className="objects-ws__form">
      <p className="objects-ws__note">
        Фото, обложка и видео сохраняются отдельными действиями. Первое фото используется как обложка. Видео до 30
        секунд показывается на главной и в историях.
      </p>
      {pending > 0 ? <div role="status">{MEDIA_SAVING_TEXT}</div> : null}
      {outcome ? (
        <Alert
          type={outcome.ok ? "success" : "error"}
          message={outcome.ok ? (outcome.notice ?? "Сохранено") : outcome.message}
        />
      ) : null}
      <div className="objects-ws__list-actions">
        {props.mayUpdate ? (
          <Button onClick={() => pick("image/*", (f) => queue.addPhoto(f))}>Добавить фото</Button>
        ) : null}
        {props.mayUpdate ? (
          <Button onClick={() => pick("video/*", (f) => queue.addVideo(f))}>Добавить видео</Button>
        ) : null}
      </div>
      <ul className="objects-ws__media">
        {images.map((key, index) => (
          <li key={key + index}>
            <img src={fileUrl(key)} alt="" loading="lazy" />
            {index === 0 ? <span className="objects-ws__cover">Обложка</span> : null}
            {props.mayUpdate && index > 0 ? (
              <Button size="small" onClick={() => run(queue.makeCover(index))}>
                Сделать обложкой
              </Button>
            ) : null}
            {props.mayUpdate ? (
              <Button
                size="small"
                danger
                onClick={() => confirmRemove("Удалить фото?", () => queue.removePhoto(index))}
              >
                Удалить
              </Button>
            ) : null}
          </li>
        ))}
        {videos.map((video, index) => (
          <li key={video.key + index}>
            {video.poster ? <img src={fileUrl(video.poster)} alt="" loading="lazy" /> : <span>Видео</span>}
            {props.mayUpdate && index > 0 ? (
              <Button size="small" onClick={() => run(queue.makeFirstVideo(index))}>
                Показывать первым
              </Button>
            ) : null}
            {props.mayUpdate ? (
              <Button
                size="small"
                danger
                onClick={() => confirmRemove("Удалить видео?", () => queue.removeVideo(index))}
              >
                Удалить
              </Button>
            ) : null}
          </li>
        ))}
      </ul>
    </div>
  );
}
