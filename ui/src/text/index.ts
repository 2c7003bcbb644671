export { texts, type Texts } from "./texts";
export { plural } from "./plural";
export { showBidiControls } from "./bidi";
