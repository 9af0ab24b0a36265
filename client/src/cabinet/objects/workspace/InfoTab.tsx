// "Сведения": the object's name, address with suggestions, counts, city and district, and the
// save bar. The district may be chosen from the coordinates (see useObjectForm).
import { useState } from "react";
import { Alert, Input, Modal, Select } from "../../../core/ui";
import { citiesApi } from "../api";
import { OBJECT_FAILURES, failureText } from "../errors";
import type { City, District } from "../model";
import { canSaveObject } from "../objectForm";
import { placeChoices } from "../places";
import { AddressField } from "./AddressField";
import { SaveBar } from "./SaveBar";
import type { ObjectForm } from "./useObjectForm";

const NEW_CITY = "__new_city__";

export interface InfoTabProps {
  form: ObjectForm;
  cities: City[] | null;
  districts: District[] | null;
  placesError: string;
  mayUpdate: boolean;
  mayAddCity: boolean;
  onCitiesChanged: () => Promise<void>;
  onOpenDistricts: () => void;
}

export function DistrictNoteLine(props: { form: ObjectForm; onOpenDistricts: () => void }) {
  const note = props.form.districtNote;
  if (!note) return null;
  if (note.kind === "other") return <div className="objects-ws__note">По координатам это «{note.name}»</div>;
  return (
    <div className="objects-ws__note">
      По координатам это «{note.name}», но такого района нет в справочнике —{" "}
      <a
        href="/cabinet/company/districts"
        onClick={(e) => {
          e.preventDefault();
          props.onOpenDistricts();
        }}
      >
        заполните его из карты
      </a>
      .
    </div>
  );
}

export function InfoTab(props: InfoTabProps) {
  const { form } = props;
  const d = form.draft;
  const [cityDialog, setCityDialog] = useState(false);
  const [cityName, setCityName] = useState("");
  const [cityError, setCityError] = useState("");
  const [cityBusy, setCityBusy] = useState(false);
  const disabled = !props.mayUpdate;

  const cityOptions = placeChoices("city", props.cities, d.cityId).map((c) => ({
    value: c.value ?? "",
    label: c.label,
  }));
  if (props.mayAddCity) cityOptions.push({ value: NEW_CITY, label: "Новый город…" });
  const districtOptions = placeChoices("district", props.districts, d.districtId).map((c) => ({
    value: c.value ?? "",
    label: c.label,
  }));

  const createCity = async () => {
    const name = cityName.trim();
    if (!name) return;
    setCityBusy(true);
    try {
      const city = await citiesApi.create(name);
      await props.onCitiesChanged();
      form.set({ cityId: city.id });
      setCityDialog(false);
      setCityName("");
    } catch (failure) {
      setCityError(failureText(failure, OBJECT_FAILURES.createCity));
    } finally {
      setCityBusy(false);
    }
  };

  return (
    <div className="objects-ws__form">
      {props.placesError ? <Alert type="warning" message={props.placesError} showIcon /> : null}
      <label className="objects-ws__field">
        <span>Название</span>
        <Input value={d.title} disabled={disabled} onChange={(e) => form.set({ title: e.target.value })} />
      </label>
      <div className="objects-ws__field">
        <label htmlFor="objects-ws-address">Адрес</label>
        <AddressField
          id="objects-ws-address"
          value={d.address}
          disabled={disabled}
          lastPicked={form.picked?.value ?? null}
          onChange={(text) => form.set({ address: text })}
          onPick={form.pickSuggestion}
          onBlur={form.addressLeft}
        />
        {form.geocodedLabel ? (
          <div className="objects-ws__note">Точка стоит по адресу «{form.geocodedLabel}»</div>
        ) : null}
        {form.notice ? <Alert type="info" message={form.notice} /> : null}
      </div>
      <div className="objects-ws__pair">
        <label className="objects-ws__field">
          <span>Количество корпусов</span>
          <Input
            value={d.buildingsCount}
            disabled={disabled}
            inputMode="numeric"
            onChange={(e) => form.set({ buildingsCount: e.target.value })}
          />
        </label>
        <label className="objects-ws__field">
          <span>Количество подъездов</span>
          <Input
            value={d.entrancesCount}
            disabled={disabled}
            inputMode="numeric"
            onChange={(e) => form.set({ entrancesCount: e.target.value })}
          />
        </label>
      </div>
      <div className="objects-ws__pair">
        <label className="objects-ws__field">
          <span>Город</span>
          <Select
            aria-label="Город"
            disabled={disabled}
            value={d.cityId ?? ""}
            options={cityOptions}
            onChange={(value: string) => {
              if (value === NEW_CITY) {
                setCityError("");
                setCityDialog(true);
              } else form.set({ cityId: value || null });
            }}
          />
        </label>
        <label className="objects-ws__field">
          <span>Район</span>
          <Select
            aria-label="Район"
            disabled={disabled}
            value={d.districtId ?? ""}
            options={districtOptions}
            onChange={(value: string) => form.set({ districtId: value || null })}
          />
          <DistrictNoteLine form={form} onOpenDistricts={props.onOpenDistricts} />
        </label>
      </div>
      {form.error ? <Alert type="error" message={form.error} showIcon /> : null}
      <SaveBar form={form} disabled={disabled || !canSaveObject(d)} />
      <Modal
        open={cityDialog}
        title="Новый город"
        okText="Создать"
        cancelText="Отмена"
        confirmLoading={cityBusy}
        okButtonProps={{ disabled: !cityName.trim() }}
        onOk={() => void createCity()}
        onCancel={() => setCityDialog(false)}
        destroyOnHidden
      >
        <label className="objects-ws__field">
          <span>Название</span>
          <Input
            autoFocus
            value={cityName}
            onChange={(e) => setCityName(e.target.value)}
            onPressEnter={() => void createCity()}
          />
        </label>
        {cityError ? <Alert type="error" message={cityError} /> : null}
      </Modal>
    </div>
  );
}
