/** Host colour names in the order the host editor offers them; "none" is no colour. */
export const hostColors = ["none", "red", "orange", "yellow", "green", "teal", "blue", "purple", "pink"] as const;

export type HostColor = (typeof hostColors)[number];
