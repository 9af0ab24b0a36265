export {
  NetError,
  ApiError,
  errorMessageFor,
  errorCodeOf,
  failureText,
  offlineError,
  isOffline,
  abortError,
  isAbortError,
  OFFLINE_CODE,
  OFFLINE_MESSAGE,
  ACCOUNT_CHANGED,
} from "./errors";
export type { ApiErrorOptions } from "./errors";
export { apiUrl } from "./url";
export { fileUrl, withToken } from "./file_url";
export {
  apiRequest,
  apiClient,
  fetchImageUrl,
  fetchOrOffline,
  readErrorBody,
  downloadFile,
  withQuery,
  SESSION_EXPIRED_MESSAGE,
} from "./request";
export type { RequestOptions, Query, QueryValue, DownloadOptions } from "./request";
export {
  uploadFile,
  uploadWithProgress,
  uploadResumable,
  NO_CONNECTION_MESSAGE,
  RESUMABLE_MIN_SIZE,
  RESUMABLE_CHUNK_SIZE,
  mediaPartsOn,
} from "./uploads";
export type { UploadAnswer, UploadHandle, UploadProgress, ResumableResult } from "./uploads";
