// The create form as a dialog over any cabinet screen, and as the page "/cabinet/tickets/create/".
import { useStore } from "../../../core/store";
import { usePerms, type CabinetScreen } from "../../../core/cabinet";
import { Button, CenteredMessage, Modal, useNotices } from "../../../core/ui";
import { ticketsModule } from "../module";
import { CreateForm, type CreateFormDeps } from "./CreateForm";
import { WAITING_NOTICE } from "./form";
import { closeCreateDialog, createDialog } from "./state";
import "./create.css";

const ACTIVE_LIST = "/cabinet/tickets/";

export const NO_CREATE_TITLE = "Недостаточно прав";
export const NO_CREATE_TEXT = "Нет доступа в создание заявок. Доступ выдает администратор компании.";

/** Whether the user may create tickets (the remembered rights until the rights load). */
function useMayCreate(): boolean {
  return usePerms(ticketsModule().capabilities).includes("tickets.create");
}

function NoCreateRight() {
  return <CenteredMessage title={NO_CREATE_TITLE} text={NO_CREATE_TEXT} />;
}

function onActiveList(): boolean {
  return typeof location !== "undefined" && location.pathname.replace(/\/?$/, "/") === ACTIVE_LIST;
}

export function CreateTicketDialog(props: { deps?: CreateFormDeps }) {
  const state = useStore(createDialog, (s) => s);
  const notices = useNotices();
  const mayCreate = useMayCreate();
  const done = (id: string) => {
    closeCreateDialog();
    if (onActiveList()) return;
    const key = `ticket-created-${id}`;
    notices.notification.info({
      key,
      title: WAITING_NOTICE,
      actions: (
        // A cabinet link: the workspace opens it in place of loading a page.
        <Button
          type="link"
          href={`/cabinet/tickets/view/?id=${encodeURIComponent(id)}`}
          onClick={() => notices.notification.destroy(key)}
        >
          Открыть заявку
        </Button>
      ),
    });
  };
  return (
    <Modal
      open={state.open}
      title={state.correctId ? "Исправить заявку" : "Новая заявка"}
      footer={null}
      destroyOnHidden
      onCancel={closeCreateDialog}
      width={560}
    >
      {state.open && !mayCreate ? <NoCreateRight /> : null}
      {state.open && mayCreate ? (
        <CreateForm
          key={state.session}
          correctId={state.correctId}
          onDone={done}
          onCancel={closeCreateDialog}
          deps={props.deps}
        />
      ) : null}
    </Modal>
  );
}

export const CreateTicketPage: CabinetScreen = ({ url, navigate }) => {
  const query = new URLSearchParams(url.split("?")[1]?.split("#")[0] ?? "");
  const correctId = query.get("fix") || query.get("id") || null;
  // The route guard refuses the page too; this keeps a screen drawn under the remembered rights
  // from ever queueing a ticket the server would refuse.
  const mayCreate = useMayCreate();
  if (!mayCreate) return <NoCreateRight />;
  return (
    <section className="ticket-create-page" aria-label={correctId ? "Исправить заявку" : "Новая заявка"}>
      <h2>{correctId ? "Исправить заявку" : "Новая заявка"}</h2>
      <CreateForm
        key={url}
        correctId={correctId}
        onDone={() => navigate(ACTIVE_LIST)}
        onCancel={() => navigate(ACTIVE_LIST)}
      />
    </section>
  );
};
