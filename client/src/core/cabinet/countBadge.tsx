// The count on a sidebar entry (join requests on «Команда»): the kit's badge, a chunk of its own
// fetched when there is a count to show.
import { Badge } from "../ui";

export function CountBadge(props: { count: number; title: string }) {
  return <Badge count={props.count} size="small" className="cabinet-nav__count" title={props.title} />;
}
