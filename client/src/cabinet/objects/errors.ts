import { failureText as shownFailure, isAbortError } from "../../core/api";

/** Fixed texts of the register's operations, shown when the error brings no message. */
export const OBJECT_FAILURES = {
  listObjects: "Не удалось загрузить объекты.",
  getObject: "Не удалось загрузить объект.",
  objectNotFound: "Объект не найден.",
  objectLifts: "Не удалось загрузить лифты.",
  getLift: "Не удалось загрузить лифт.",
  liftNotFound: "Лифт не найден.",
  saveLift: "Не удалось сохранить лифт. Повторите сохранение.",
  liftNotAdded: "Лифт не добавлен. Повторите сохранение.",
  deleteLift: "Не удалось удалить лифт. Повторите удаление.",
  addLifts: "Не удалось добавить лифты. Повторите.",
  createObject: "Не удалось создать объект.",
  saveObject: "Не удалось сохранить объект. Повторите сохранение.",
  deleteObject: "Не удалось удалить объект. Повторите удаление.",
  citiesDistricts: "Не удалось загрузить города или районы. Сохраненные значения сохранены.",
  createCity: "Не удалось создать город. Повторите.",
  roomList: "Не удалось загрузить помещения. Повторите.",
  room: "Не удалось загрузить помещение. Повторите.",
  saveRoomOrKeySet: "Не удалось сохранить изменения. Повторите.",
  portalRead: "Не удалось загрузить страницу для жителей.",
  portalChange: "Не удалось изменить доступ. Повторите.",
  order: "Не удалось сохранить порядок. Повторите.",
  objectOrder: "Не удалось сохранить порядок объектов.",
  liftOrder: "Не удалось сохранить порядок лифтов.",
  mediaOrder: "Не удалось сохранить порядок. Повторите.",
  mediaDelete: "Не удалось удалить файл. Повторите.",
} as const;

/** A refusal of the register's own rules, with a message ready to show. */
export class RegisterError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "RegisterError";
  }
}

/** The error's own message when it has one, else the operation's fixed text. */
export function failureText(error: unknown, fixed: string): string {
  return shownFailure(error, fixed);
}

export { isAbortError };
