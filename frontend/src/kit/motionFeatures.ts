// What animates the kit's `m` elements: animations, gestures, exits, shared layout and drag. A module
// of its own so that the page's first script leaves it out (see MotionRoot).
import { domMax } from "motion/react";

export const motionFeatures = domMax;
