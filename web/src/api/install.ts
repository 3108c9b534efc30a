// Puts the real server behind the session's seam.
import { setSessionBackend } from "./session/backend";
import { serverBackend } from "./serverBackend";

setSessionBackend(serverBackend);
