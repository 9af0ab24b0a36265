// "Расположение": the coordinates, the geocoding button and the choice among several hits, and
// (with the trips module and "objects.update") the yard-entry map.
import { Alert, Button, Input, Modal, useCabinetTheme } from "../../../core/ui";
import { geocodeButtonText, hitLine, validPoint } from "../geo/coordinates";
import { DistrictNoteLine } from "./InfoTab";
import { SaveBar } from "./SaveBar";
import type { ObjectForm } from "./useObjectForm";
import { YardEntry } from "./YardEntry";

export interface LocationTabProps {
  objectId: string;
  form: ObjectForm;
  mayUpdate: boolean;
  showYard: boolean;
  onOpenDistricts: () => void;
}

export function LocationTab(props: LocationTabProps) {
  const { form } = props;
  const d = form.draft;
  const point = validPoint(d.lat, d.lon);
  const disabled = !props.mayUpdate;
  const theme = useCabinetTheme();
  return (
    <div className="objects-ws__form">
      <div className="objects-ws__pair">
        <label className="objects-ws__field">
          <span>Широта</span>
          <Input
            value={d.lat}
            placeholder="55.75"
            disabled={disabled}
            onChange={(e) => form.setCoordinates(e.target.value, d.lon)}
          />
        </label>
        <label className="objects-ws__field">
          <span>Долгота</span>
          <Input
            value={d.lon}
            placeholder="37.62"
            disabled={disabled}
            onChange={(e) => form.setCoordinates(d.lat, e.target.value)}
          />
        </label>
      </div>
      <div>
        <Button disabled={disabled || form.geocoding || !d.address.trim()} onClick={() => void form.geocode()}>
          {geocodeButtonText(form.geocoding, point !== null)}
        </Button>
      </div>
      {form.geocodedLabel ? <div className="objects-ws__note">Точка стоит по адресу «{form.geocodedLabel}»</div> : null}
      {form.notice ? <Alert type="info" message={form.notice} /> : null}
      <DistrictNoteLine form={form} onOpenDistricts={props.onOpenDistricts} />
      {form.error ? <Alert type="error" message={form.error} showIcon /> : null}
      <SaveBar form={form} disabled={disabled} />
      {props.showYard ? (
        <YardEntry
          objectId={props.objectId}
          house={point}
          onHouseMoved={(lat, lon) => form.setCoordinates(lat, lon)}
          theme={theme}
        />
      ) : null}
      <Modal open={!!form.hits} title="Выберите точку" footer={null} onCancel={() => form.chooseHit(null)}>
        <ul className="objects-ws__hits">
          {(form.hits ?? []).map((hit, index) => (
            <li key={index}>
              <Button type="link" onClick={() => form.chooseHit(hit)}>
                {hit.label} — {hitLine(hit)}
              </Button>
            </li>
          ))}
        </ul>
      </Modal>
    </div>
  );
}
