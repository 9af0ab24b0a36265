// The object form's save bar: its state text, "Отменить" and "Сохранить объект".
import { Button } from "../../../core/ui";
import { saveBarText, type ObjectForm } from "./useObjectForm";

export function SaveBar(props: { form: ObjectForm; disabled: boolean }) {
  const { form } = props;
  return (
    <div className="objects-ws__savebar">
      <span role="status">{saveBarText(form.saveState)}</span>
      <Button disabled={!form.dirty || form.saveState === "saving"} onClick={form.reset}>
        Отменить
      </Button>
      <Button
        type="primary"
        disabled={props.disabled || !form.dirty || form.saveState === "saving"}
        onClick={() => void form.save()}
      >
        Сохранить объект
      </Button>
    </div>
  );
}
