// Stores of the register. The screens' stores live with their screen: every screen loads what it
// shows when it opens, and a newer load wins over older answers. `RegisterCopy` keeps the lists
// that other modules need offline on the device.
import { LastAnswers, isList, isNetworkFailure, type LastAnswerDeps } from "../../core/cache";
import { Generation, ObservableStore } from "../../core/store";
import { liftsApi, objectsApi, type ObjectListOptions } from "./api";
import { addLiftsConfirmed, type ConfirmLiftDuplicates } from "./duplicates";
import { OBJECT_FAILURES, RegisterError, failureText, isAbortError } from "./errors";
import { type Lift, type LiftDraft, type ServiceObject, toLiftInput, validateLiftDraft } from "./model";
import { arrangeByIds, dropMove, moveStep } from "./reorder";

export interface ObjectListState {
  objects: ServiceObject[];
  loaded: boolean;
  loading: boolean;
  /** Message of the last failed load; the last data stays. */
  error: string;
  orderSaving: boolean;
  orderError: string;
}

/**
 * The management list of objects. Reordering here waits for the server: the list changes only
 * after the new order was stored.
 */
export class ObjectListStore extends ObservableStore<ObjectListState> {
  private readonly loads = new Generation();

  constructor() {
    super({ objects: [], loaded: false, loading: false, error: "", orderSaving: false, orderError: "" });
  }

  async load(options: ObjectListOptions = {}): Promise<void> {
    const token = this.loads.next();
    this.setState({ loading: true });
    try {
      const objects = await objectsApi.list(options);
      if (!this.loads.isCurrent(token)) return;
      this.setState({ objects, loaded: true, loading: false, error: "" });
    } catch (error) {
      if (!this.loads.isCurrent(token)) return;
      this.setState({
        loading: false,
        error: isAbortError(error) ? this.getState().error : failureText(error, OBJECT_FAILURES.listObjects),
      });
    }
  }

  /** Reordering is not offered while a search filter narrows the list. */
  canReorder(searchActive: boolean, may: boolean): boolean {
    return may && !searchActive;
  }

  /** Sends the complete new order; true when it was stored. */
  async saveOrder(ids: string[]): Promise<boolean> {
    this.setState({ orderSaving: true, orderError: "" });
    try {
      await objectsApi.reorder(ids);
      this.setState((state) => ({ objects: arrangeByIds(state.objects, ids), orderSaving: false }));
      return true;
    } catch {
      this.setState({ orderSaving: false, orderError: OBJECT_FAILURES.objectOrder });
      return false;
    }
  }

  /** One step up or down; nothing is sent when there is no neighbour. */
  async move(id: string, delta: -1 | 1): Promise<boolean> {
    const ids = moveStep(this.ids(), id, delta);
    return ids ? this.saveOrder(ids) : false;
  }

  async drop(draggedId: string, targetId: string, lowerHalf: boolean): Promise<boolean> {
    const ids = dropMove(this.ids(), draggedId, targetId, lowerHalf);
    return ids ? this.saveOrder(ids) : false;
  }

  /** Adopts a record that a change operation answered with. */
  put(object: ServiceObject): void {
    this.setState((state) => {
      const at = state.objects.findIndex((entry) => entry.id === object.id);
      if (at < 0) return { objects: [...state.objects, object] };
      const objects = [...state.objects];
      objects[at] = object;
      return { objects };
    });
  }

  async remove(id: string): Promise<void> {
    await objectsApi.remove(id);
    this.setState((state) => ({ objects: state.objects.filter((entry) => entry.id !== id) }));
  }

  private ids(): string[] {
    return this.getState().objects.map((object) => object.id);
  }
}

export interface ObjectLiftsState {
  lifts: Lift[];
  loaded: boolean;
  loading: boolean;
  error: string;
  /** Message of the last failed change (order, save, delete). */
  actionError: string;
}

/** Lifts of one object. */
export class ObjectLiftsStore extends ObservableStore<ObjectLiftsState> {
  private readonly loads = new Generation();
  private orderVersion = 0;

  constructor(readonly objectId: string) {
    super({ lifts: [], loaded: false, loading: false, error: "", actionError: "" });
  }

  async load(signal?: AbortSignal): Promise<void> {
    const token = this.loads.next();
    this.setState({ loading: true });
    try {
      const lifts = await objectsApi.lifts(this.objectId, signal);
      if (!this.loads.isCurrent(token)) return;
      this.setState({ lifts, loaded: true, loading: false, error: "" });
    } catch (error) {
      if (!this.loads.isCurrent(token)) return;
      this.setState({
        loading: false,
        error: isAbortError(error) ? this.getState().error : failureText(error, OBJECT_FAILURES.objectLifts),
      });
    }
  }

  /**
   * The lifts page moves a lift on screen at once and puts the previous order back when the
   * server refuses. A later move made meanwhile is left alone; a reload settles it.
   */
  async moveNow(id: string, delta: -1 | 1): Promise<boolean> {
    const before = this.getState().lifts;
    const ids = moveStep(
      before.map((lift) => lift.id),
      id,
      delta,
    );
    if (!ids) return false;
    const version = ++this.orderVersion;
    this.setState({ lifts: arrangeByIds(before, ids), actionError: "" });
    try {
      await objectsApi.reorderLifts(this.objectId, ids);
      return true;
    } catch (error) {
      const message = failureText(error, OBJECT_FAILURES.liftOrder);
      if (version === this.orderVersion) this.setState({ lifts: before, actionError: message });
      else {
        this.setState({ actionError: message });
        void this.load();
      }
      return false;
    }
  }

  /** The workspace's order menu: the list changes once the server stored the order. */
  async moveAfterSave(id: string, delta: -1 | 1): Promise<boolean> {
    const ids = moveStep(
      this.getState().lifts.map((lift) => lift.id),
      id,
      delta,
    );
    if (!ids) return false;
    try {
      await objectsApi.reorderLifts(this.objectId, ids);
      this.setState((state) => ({ lifts: arrangeByIds(state.lifts, ids), actionError: "" }));
      return true;
    } catch {
      this.setState({ actionError: OBJECT_FAILURES.order });
      return false;
    }
  }

  /**
   * Saves the lift editor: an existing lift is updated, a new one created with the duplicate
   * confirmation. Null when the user declined; throws an error with a message ready to show.
   */
  async saveLift(liftId: string | null, draft: LiftDraft, confirm: ConfirmLiftDuplicates): Promise<Lift | null> {
    const invalid = validateLiftDraft(draft);
    if (invalid) throw new RegisterError(invalid);
    const input = toLiftInput(draft);
    let saved: Lift;
    try {
      if (liftId) {
        saved = await liftsApi.update(liftId, input);
      } else {
        const created = await addLiftsConfirmed(this.objectId, [input], confirm);
        if (created === null) return null;
        if (created.length === 0) throw new RegisterError(OBJECT_FAILURES.liftNotAdded);
        saved = created[0];
      }
    } catch (error) {
      if (error instanceof RegisterError) throw error;
      throw new RegisterError(failureText(error, OBJECT_FAILURES.saveLift));
    }
    this.setState((state) => {
      const at = state.lifts.findIndex((lift) => lift.id === saved.id);
      if (at < 0) return { lifts: [...state.lifts, saved] };
      const lifts = [...state.lifts];
      lifts[at] = saved;
      return { lifts };
    });
    return saved;
  }

  async removeLift(id: string): Promise<void> {
    try {
      await liftsApi.remove(id);
    } catch (error) {
      throw new RegisterError(failureText(error, OBJECT_FAILURES.deleteLift));
    }
    this.setState((state) => ({ lifts: state.lifts.filter((lift) => lift.id !== id) }));
  }
}

export const REGISTER_OBJECTS_ENTRY = "objects";
export const REGISTER_LIFTS_ENTRY = "lifts";

export interface RegisterCopyDeps extends LastAnswerDeps {
  api: {
    objects(): Promise<ServiceObject[]>;
    /** The lifts of one object, or of every object when none is given. */
    lifts(objectId?: string): Promise<Lift[]>;
  };
}

const isLiftList = (value: unknown): value is Lift[] => isList<Lift>(value);

/**
 * The register's lists that other screens need without the network (the ticket create form):
 * asked from the server first, their last answers kept in the device cache per account. Loading
 * the objects also keeps every lift, so an object's lifts are there offline although that object
 * was never opened.
 */
export class RegisterCopy {
  private readonly answers: LastAnswers;

  constructor(private readonly deps: RegisterCopyDeps) {
    this.answers = new LastAnswers(deps);
  }

  async objects(): Promise<ServiceObject[]> {
    let fromServer = false;
    const objects = await this.answers.get(
      REGISTER_OBJECTS_ENTRY,
      async () => {
        const list = await this.deps.api.objects();
        fromServer = true;
        return list;
      },
      (value): value is ServiceObject[] => isList<ServiceObject>(value),
    );
    if (fromServer)
      void this.answers.get(REGISTER_LIFTS_ENTRY, () => this.deps.api.lifts(), isLiftList).catch(() => {});
    return objects;
  }

  async lifts(objectId: string): Promise<Lift[]> {
    try {
      const lifts = await this.deps.api.lifts(objectId);
      void this.keepLifts(objectId, lifts);
      return lifts;
    } catch (error) {
      if (!isNetworkFailure(error)) throw error;
      const kept = await this.answers.read(REGISTER_LIFTS_ENTRY);
      if (!isLiftList(kept)) throw error;
      return kept.filter((lift) => String(lift.objectId) === String(objectId));
    }
  }

  // An object's fresh lifts replace its kept ones; the others stay.
  private async keepLifts(objectId: string, lifts: Lift[]): Promise<void> {
    const kept = await this.answers.read(REGISTER_LIFTS_ENTRY);
    const others = isLiftList(kept) ? kept.filter((lift) => String(lift.objectId) !== String(objectId)) : [];
    await this.answers.write(REGISTER_LIFTS_ENTRY, [...others, ...lifts]);
  }
}
