/* spinner: turns its scanner all the way round and fires at what it finds,
   moving along a square */
main()
{
  int angle, range, leg;
  angle = 0;
  leg = 0;
  while (1) {
    range = scan(angle, 10);
    if (range > 0 && range < 700)
      cannon(angle, range);
    else
      angle = (angle + 20) % 360;
    if (speed() == 0) {
      drive(leg, 60);
      leg = (leg + 90) % 360;
    }
  }
}
