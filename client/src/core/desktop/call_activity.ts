// Whether a call is going on in this page. The calls module sets it; the update dialog hides and
// installing or restarting waits while it is set, so an update never cuts a call.
import { ObservableStore } from "../store";

export const callActivity = new ObservableStore<{ inProgress: boolean }>({ inProgress: false });

export function setCallInProgress(inProgress: boolean): void {
  if (callActivity.getState().inProgress !== inProgress) callActivity.setState({ inProgress });
}
