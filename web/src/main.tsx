import "./styles/index.css";
import { boot } from "./frame/boot/boot";

void boot(document.getElementById("root")!);
