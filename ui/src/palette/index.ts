export { CommandPalette } from "./CommandPalette";
export { HomeScreen } from "./HomeScreen";
export { fuzzyScore } from "./fuzzyScore";
