import { abortError } from "./errors";

// XMLHttpRequest is the one request object of the platform that reports upload progress.

export interface XhrRequest {
  method: string;
  url: string;
  headers?: Record<string, string>;
  body?: XMLHttpRequestBodyInit | null;
  signal?: AbortSignal;
  onUploadProgress?: (loaded: number, total: number) => void;
}

export interface XhrAnswer {
  status: number;
  text: string;
}

/** Raised when no answer reached the client. */
export class NoAnswer extends Error {
  constructor() {
    super("no answer");
    this.name = "NoAnswer";
  }
}

export function xhrSend(request: XhrRequest): Promise<XhrAnswer> {
  return new Promise<XhrAnswer>((resolve, reject) => {
    if (request.signal?.aborted) {
      reject(abortError());
      return;
    }
    const xhr = new XMLHttpRequest();
    const onAbort = () => xhr.abort();
    const done = () => request.signal?.removeEventListener("abort", onAbort);
    xhr.open(request.method, request.url, true);
    for (const [name, value] of Object.entries(request.headers ?? {})) xhr.setRequestHeader(name, value);
    if (request.onUploadProgress && xhr.upload) {
      const report = request.onUploadProgress;
      xhr.upload.onprogress = (event: ProgressEvent) => {
        if (event.lengthComputable) report(event.loaded, event.total);
      };
    }
    xhr.onload = () => {
      done();
      resolve({ status: xhr.status, text: typeof xhr.responseText === "string" ? xhr.responseText : "" });
    };
    xhr.onerror = () => {
      done();
      reject(new NoAnswer());
    };
    xhr.ontimeout = xhr.onerror;
    xhr.onabort = () => {
      done();
      reject(abortError());
    };
    request.signal?.addEventListener("abort", onAbort, { once: true });
    xhr.send(request.body ?? null);
  });
}
