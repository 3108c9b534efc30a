// The route "/memos/:uid" for the signed-in user.
import { useParams } from "react-router";
import { useAuth } from "../../api/session";
import { cardUserOf } from "../MemoView";
import { MemoDetailRoute } from "./MemoDetail";

export default function MemoDetailPage() {
  const { uid = "" } = useParams();
  const auth = useAuth();
  const user = cardUserOf(auth.currentUser);
  return <MemoDetailRoute key={uid} uid={uid} user={user} />;
}
