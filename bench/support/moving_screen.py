#!/usr/bin/env python3
# Fills the X screen with a picture that changes every frame (moving bars over a shifting gradient), so a
# screen share of it encodes a full-motion stream. Usage: moving_screen.py [FPS]
import sys
import tkinter

fps = int(sys.argv[1]) if len(sys.argv) > 1 else 30
root = tkinter.Tk()
width, height = root.winfo_screenwidth(), root.winfo_screenheight()
root.geometry(f"{width}x{height}+0+0")
root.overrideredirect(True)
canvas = tkinter.Canvas(root, width=width, height=height, highlightthickness=0, background="#203040")
canvas.pack()
bands = [canvas.create_rectangle(0, 0, 0, 0, width=0) for _ in range(12)]
bars = [canvas.create_rectangle(0, 0, 0, 0, width=0, fill=c) for c in ("#e04040", "#40e040", "#4040e0", "#e0e040")]
frame = 0


def step():
    global frame
    frame += 1
    band = height // len(bands)
    for i, item in enumerate(bands):
        shade = (frame * 3 + i * 21) % 256
        canvas.coords(item, 0, i * band, width, (i + 1) * band)
        canvas.itemconfigure(item, fill=f"#{shade:02x}{(255 - shade):02x}{(shade * 2) % 256:02x}")
    for i, item in enumerate(bars):
        x = (frame * (7 + 3 * i)) % width
        canvas.coords(item, x, 0, x + 60, height)
    canvas.create_text(width // 2, height // 2, text=str(frame), fill="white", font=("Helvetica", 48), tags="n")
    canvas.delete("old")
    canvas.itemconfigure("n", tags="old")
    root.after(max(1, 1000 // fps), step)


step()
root.mainloop()
